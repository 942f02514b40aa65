#!/usr/bin/env bash
# Whole-process cost of Lumentor's adjust job, beside a minimal C program
# (bench/minimal.c) that does the same file work and curve with the C
# library alone, each file synced before its rename as the tool's save does:
#
#   bench/bench_tool.sh [FACTOR]      FACTOR defaults to 1.5
#
# Measured on two game folders: the sample game (tools/make_sample_game.sh)
# and one whose ARENA2 is as full as a real install's (--full, some 1,500
# entries). For each it prints the instructions of one run (valgrind's
# callgrind, else perf stat), the median wall time of several runs and the
# median peak resident memory (GNU time), and each as a ratio to the minimal
# program's. LUMENTOR=path measures an existing binary instead of building
# one. The tool's goals: at most 1.5 times the minimal program's
# instructions and wall time, and at most 1.2 times its peak memory.
set -euo pipefail

factor=${1:-1.5}
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench-tool
mkdir -p "$build"

if [[ -z ${LUMENTOR:-} ]]; then
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
           -DLUMENTOR_TESTS=OFF -DLUMENTOR_BENCH=OFF &&
         cmake --build "$build" --target lumentor -j 4; } >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 1
  fi
  LUMENTOR=$build/lumentor
fi
cc -O2 -o "$build/minimal" "$root/bench/minimal.c" -lm

for kind in sample full; do
  rm -rf "$build/template-$kind"
done
"$root/tools/make_sample_game.sh" "$build/template-sample"
"$root/tools/make_sample_game.sh" --full "$build/template-full"
template=

# Both programs end with status 1 after a full run, as the tool does; the
# measurements below do not take that for a failure.

# A fresh copy of the game for each run, so every run does the same work.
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

# The tool's figure over the minimal program's, against the goal; n/a when
# either figure could not be measured.
ratio() {
  if [[ $1 =~ ^[0-9]+$ && $2 =~ ^[0-9]+$ && $2 -gt 0 ]]; then
    awk -v t="$1" -v m="$2" -v g="$3" 'BEGIN {
      r = t / m
      printf "%.2fx (%s)", r, r <= g ? "within" : "over"
    }'
  else
    echo n/a
  fi
}

row() { printf '%-10s %16s %16s %16s\n' "$@"; }

for kind in sample full; do
  template=$build/template-$kind
  entries=$(find "$template/ARENA2" -mindepth 1 -maxdepth 1 | wc -l)
  tool_ir=$(instructions "$LUMENTOR" "$factor")
  min_ir=$(instructions "$build/minimal" "$factor")
  tool_us=$(wall_us "$LUMENTOR" "$factor")
  min_us=$(wall_us "$build/minimal" "$factor")
  tool_kb=$(peak_kb "$LUMENTOR" "$factor")
  min_kb=$(peak_kb "$build/minimal" "$factor")
  echo "$kind game folder (ARENA2: $entries entries)"
  row program instructions 'wall us (syncs)' 'peak KB'
  row lumentor "$tool_ir" "$tool_us" "$tool_kb"
  row minimal "$min_ir" "$min_us" "$min_kb"
  row ratio "$(ratio "$tool_ir" "$min_ir" 1.5)" "$(ratio "$tool_us" "$min_us" 1.5)" \
    "$(ratio "$tool_kb" "$min_kb" 1.2)"
  row goal 'at most 1.50x' 'at most 1.50x' 'at most 1.20x'
  echo
done
