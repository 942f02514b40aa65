# Sourced by the bench scripts: sets LUMENTOR to the tool to measure, a
# Release build of the checkout in the folder given unless LUMENTOR names an
# existing binary already.
bench_build_tool() {
  local root build=$1
  root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
  [[ -n ${LUMENTOR:-} ]] && return
  mkdir -p "$build"
  if ! { cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release \
           -DLUMENTOR_TESTS=OFF -DLUMENTOR_BENCH=OFF &&
         cmake --build "$build" --target lumentor -j 4; } >"$build/build.log" 2>&1; then
    cat "$build/build.log" >&2
    exit 1
  fi
  LUMENTOR=$build/lumentor
}
