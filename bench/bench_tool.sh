#!/usr/bin/env bash
# Whole-process cost of Lumentor's adjust job on a sample game directory,
# beside a minimal C program (bench/minimal.c) that does the same file work
# and curve with the C library alone:
#
#   bench/bench_tool.sh [FACTOR]      FACTOR defaults to 1.5
#
# Prints the instructions of one run (valgrind's callgrind, else perf stat)
# and its peak resident memory (GNU time). LUMENTOR=path measures an existing
# binary instead of building one. The tool's budget is 1.5 times the
# minimal program's instructions.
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

template=$build/game-template
rm -rf "$template"
"$root/tools/make_sample_game.sh" "$template"

# Both programs end with status 1 after a full run, as the tool does; the
# measurements below do not take that for a failure.

# A fresh copy of the sample game for each run, so every run does the same work.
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

peak_kb() {
  fresh_game
  if [[ -x /usr/bin/time ]]; then
    (cd "$build/game" && /usr/bin/time -f '%M' "$@" 2>&1 >/dev/null | tail -1) || true
  else
    echo n/a
  fi
}

tool_ir=$(instructions "$LUMENTOR" "$factor")
min_ir=$(instructions "$build/minimal" "$factor")
tool_kb=$(peak_kb "$LUMENTOR" "$factor")
min_kb=$(peak_kb "$build/minimal" "$factor")

printf '%-10s %14s %14s\n' program instructions 'peak KB'
printf '%-10s %14s %14s\n' lumentor "$tool_ir" "$tool_kb"
printf '%-10s %14s %14s\n' minimal "$min_ir" "$min_kb"
if [[ $tool_ir =~ ^[0-9]+$ && $min_ir =~ ^[0-9]+$ ]]; then
  awk -v t="$tool_ir" -v m="$min_ir" 'BEGIN {
    r = t / m
    printf "ratio      %14.2fx (budget 1.50x: %s)\n", r, r <= 1.5 ? "within" : "over"
  }'
fi
