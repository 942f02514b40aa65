#!/usr/bin/env bash
# Whole-process cost of Lumentor's adjust job, beside a minimal C program
# (bench/minimal.c) that does the same file work and curve with the C
# library alone: each palette's original kept under LUMENTOR.ORG on its
# first change, each file synced before its rename as the tool's save does.
# Both are linked statically.
#
#   bench/bench_tool.sh [FACTOR]      FACTOR defaults to 1.5
#
# Measured on two game folders: the sample game (tools/make_sample_game.sh)
# and one whose ARENA2 is as full as a real install's (--full, some 1,500
# entries); on each, a first run (nothing kept yet) and a later one (on the
# folder as the same program left it after one run, its originals kept).
# For each it prints the instructions of one run (valgrind's callgrind, else
# perf stat), the median wall time of several runs, the median peak resident
# memory (GNU time) and the system calls of one run (strace), and each as a
# ratio to the minimal program's. LUMENTOR=path measures an existing binary
# instead of building one. The tool's goals, in every case: at most 1.25
# times the minimal program's instructions and 1.2 times its peak memory;
# on the full folder, at most 1.5 times its wall time. The system calls
# have no goal. At the end, the preview with and without the game's pictures.
set -euo pipefail

factor=${1:-1.5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench-tool
mkdir -p "$build"

# shellcheck source=bench/build_tool.sh
. "$root/bench/build_tool.sh"
bench_build_tool "$build"
cc -O2 -static -o "$build/minimal" "$root/bench/minimal.c" -lm
# A dynamic loader's start-up alone would be a good part of the tool's run:
# the comparison holds only between two static programs.
if readelf -l "$LUMENTOR" 2>/dev/null | grep -q INTERP; then
  echo "note: $LUMENTOR is linked dynamically; the minimal program is static" >&2
fi
declare -A program=([lumentor]=$LUMENTOR [minimal]=$build/minimal)

# The game folders as first found, and as each program leaves them after
# one run: the starting points of first and later runs.
rm -rf "$build"/first-* "$build"/later-*
"$root/tools/make_sample_game.sh" "$build/first-sample"
"$root/tools/make_sample_game.sh" --full "$build/first-full"
for kind in sample full; do
  for name in lumentor minimal; do
    cp -r "$build/first-$kind" "$build/later-$kind-$name"
    (cd "$build/later-$kind-$name" && "${program[$name]}" "$factor" >/dev/null 2>&1) || true
  done
done
template=

# Both programs end with status 1 after a full run, as the tool does; the
# measurements below do not take that for a failure.

# A fresh copy of the starting point for each run, so every run does the
# same work.
fresh_game() {
  rm -rf "$build/game"
  cp -r "$template" "$build/game"
}

instructions() {
  fresh_game
  if command -v valgrind >/dev/null; then
    (cd "$build/game" &&
      valgrind --tool=callgrind --callgrind-out-file=/dev/null "$@" 2>&1 >/dev/null |
      sed -n 's/.*Collected : *\([0-9]*\).*/\1/p') || true
  elif perf stat -x, -e instructions:u true 2>&1 | grep -q '^[0-9]'; then
    (cd "$build/game" && perf stat -x, -e instructions:u "$@" 2>&1 >/dev/null |
      awk -F, '/instructions/ {print $1}') || true
  else
    echo n/a
  fi
}

# The peak resident set of one run varies by a tenth or more from run to run
# (where the loader happens to place things), so the figure is the median
# of several runs.
peak_kb() {
  if [[ ! -x /usr/bin/time ]]; then
    echo n/a
    return
  fi
  local runs=()
  for _ in 1 2 3 4 5 6 7 8 9; do
    fresh_game
    runs+=("$(cd "$build/game" && /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1)") || true
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 5p
}

# The median wall time of several runs in microseconds; the copy of the
# game before each is not timed.
wall_us() {
  local runs=() start end
  for _ in 1 2 3 4 5 6 7 8 9 10 11; do
    fresh_game
    sync
    start=${EPOCHREALTIME/./}
    (cd "$build/game" && "$@" >/dev/null 2>&1) || true
    end=${EPOCHREALTIME/./}
    runs+=($((end - start)))
  done
  printf '%s\n' "${runs[@]}" | sort -n | sed -n 6p
}

# The system calls of one run, the start-up's included. The C library's
# temporary names draw on getrandom now and then, so the count of either
# program moves by a call or two from run to run.
syscalls() {
  local counts=$build/strace.txt
  rm -f "$counts"
  fresh_game
  if command -v strace >/dev/null; then
    (cd "$build/game" && strace -f -c -o "$counts" "$@" >/dev/null 2>&1) || true
  fi
  if [[ -s $counts ]]; then awk '$NF == "total" {print $4}' "$counts"; else echo n/a; fi
}

# The tool's figure over the minimal program's, against the goal when there
# is one; n/a when either figure could not be measured.
ratio() {
  if [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ && $2 -gt 0 ]]; then
    awk -v t="$1" -v m="$2" -v g="${3:-}" 'BEGIN {
      r = t / m
      if (g == "") printf "%.2fx", r
      else printf "%.2fx (%s)", r, r <= g ? "within" : "over"
    }'
  else
    echo n/a
  fi
}

row() { printf '%-9s %15s %16s %15s %10s\n' "$@"; }

declare -A ir us kb calls
for kind in sample full; do
  entries=$(find "$build/first-$kind/ARENA2" -mindepth 1 -maxdepth 1 | wc -l)
  wall_goal='' wall_text=-  # a goal for the full folder only
  [[ $kind == full ]] && wall_goal=1.5 wall_text='at most 1.50x'
  for run in first later; do
    for name in lumentor minimal; do
      template=$build/first-$kind
      [[ $run == later ]] && template=$build/later-$kind-$name
      ir[$name]=$(instructions "${program[$name]}" "$factor")
      us[$name]=$(wall_us "${program[$name]}" "$factor")
      kb[$name]=$(peak_kb "${program[$name]}" "$factor")
      calls[$name]=$(syscalls "${program[$name]}" "$factor")
    done
    echo "$kind game folder (ARENA2: $entries entries), $run run"
    row program instructions 'wall us (syncs)' 'peak KB' syscalls
    for name in lumentor minimal; do
      row "$name" "${ir[$name]}" "${us[$name]}" "${kb[$name]}" "${calls[$name]}"
    done
    row ratio "$(ratio "${ir[lumentor]}" "${ir[minimal]}" 1.25)" \
      "$(ratio "${us[lumentor]}" "${us[minimal]}" "$wall_goal")" \
      "$(ratio "${kb[lumentor]}" "${kb[minimal]}" 1.2)" \
      "$(ratio "${calls[lumentor]}" "${calls[minimal]}")"
    row goal 'at most 1.25x' "$wall_text" 'at most 1.20x' -
    echo
  done
done

# Only previews read the game's pictures: the runs above never do. A
# preview of the sample game with its five pictures (tools/make_sample_game.sh
# --pictures) against one without them, through a pipe (the text view) and
# with a PNG; the goal: at most 3 times the instructions.
"$root/tools/make_sample_game.sh" --pictures "$build/first-pictures"
echo "preview of the sample game folder, without and with its five pictures"
row view 'without' 'with' ratio
for view in text png; do
  args=(--preview "$factor")
  [[ $view == png ]] && args=(--preview=shot.png "$factor")
  template=$build/first-sample
  without=$(instructions "$LUMENTOR" "${args[@]}")
  template=$build/first-pictures
  with=$(instructions "$LUMENTOR" "${args[@]}")
  row "$view" "$without" "$with" "$(ratio "$with" "$without" 3)"
done
row goal - - 'at most 3.00x'
