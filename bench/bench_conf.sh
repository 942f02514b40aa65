#!/usr/bin/env bash
# What reading the game's DOSBox configuration costs a restore: `lumentor
# /ud` in a store layout whose configuration mounts the CD's folder, beside
# the same restore with DOSDRIVE_D naming that folder. The layout is a home
# folder of 3,000 entries holding the install folder (the configuration,
# the game with a full ARENA2, the CD's files): the configurations are
# looked for in the game directory, its parent and the home folder.
#
#   bench/bench_conf.sh
#
# Prints the instructions of one run (valgrind's callgrind) and the median
# wall time of several, each as a ratio.
#
# Then the same restore from an ISO image (genisoimage) of a CD whose
# ARENA2 is as full as the game's, beside the restore from that CD's
# folder, both through DOSDRIVE_D; the goal there, at most 1.5 times, is on
# the instructions. The goal, at most 1.15 times, is on
# the wall time, what a player waits: the instructions count the listing of
# the home folder's 3,000 entries, some 55 a name, which the disk's time
# for the restore's syncs dwarfs.
# LUMENTOR=path measures an existing binary instead of building one.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/bench-conf
mkdir -p "$build"
# shellcheck source=bench/build_tool.sh
. "$root/bench/build_tool.sh"
bench_build_tool "$build"

home=$build/home
rm -rf "$home"
mkdir -p "$home/inst"
for i in $(seq 1 2999); do : >"$home/file$i"; done
"$root/tools/make_sample_game.sh" --full "$build/template" >/dev/null
"$root/tools/make_sample_game.sh" --cd "$home/inst/DFCD" >/dev/null
printf '[sdl]\r\nfullscreen=true\r\n[autoexec]\r\n@mount D "..\\DFCD" -t cdrom -label Daggerfall\r\nmount C ".."\r\nc:\r\ncd DAGGER\r\ndagger\r\nexit\r\n' \
  >"$home/inst/dosbox_daggerfall.conf"
game=$home/inst/DAGGER

fresh_game() {
  rm -rf "$game"
  cp -r "$build/template" "$game"
}

instructions() {
  fresh_game
  (cd "$game" && env "$@" valgrind --tool=callgrind --callgrind-out-file=/dev/null \
    "$LUMENTOR" /ud 2>&1 >/dev/null | sed -n 's/.*Collected : *\([0-9]*\).*/\1/p') || true
}

# The median wall time of each way over 31 runs, the two taken in turns so
# that both see the same disk: the restore's syncs dominate, and the disk's
# pace moves from one second to the next.
walls() {
  local conf=() var=() start end
  for _ in $(seq 1 31); do
    for way in conf var; do
      fresh_game
      sync
      start=${EPOCHREALTIME/./}
      if [[ $way == conf ]]; then
        (cd "$game" && env -u DOSDRIVE_D "$LUMENTOR" /ud >/dev/null 2>&1) || true
      else
        (cd "$game" && env "${variable[@]}" "$LUMENTOR" /ud >/dev/null 2>&1) || true
      fi
      end=${EPOCHREALTIME/./}
      if [[ $way == conf ]]; then conf+=($((end - start))); else var+=($((end - start))); fi
    done
  done
  conf_us=$(printf '%s\n' "${conf[@]}" | sort -n | sed -n 16p)
  var_us=$(printf '%s\n' "${var[@]}" | sort -n | sed -n 16p)
}

ratio() {
  awk -v a="$1" -v b="$2" -v g="${3:-}" 'BEGIN {
    r = a / b
    if (g == "") printf "%.2fx", r
    else printf "%.2fx (%s)", r, r <= g ? "within" : "over"
  }'
}

fresh_game
(cd "$game" && "$LUMENTOR" /ud | tail -1) || true  # the restore works, and ends with status 1
variable=("DOSDRIVE_D=$home/inst/DFCD")
conf_ir=$(instructions -u DOSDRIVE_D)
var_ir=$(instructions "${variable[@]}")
walls
printf '%-22s %14s %16s\n' restore instructions 'wall us'
printf '%-22s %14s %16s\n' 'through the .conf' "$conf_ir" "$conf_us"
printf '%-22s %14s %16s\n' 'with DOSDRIVE_D' "$var_ir" "$var_us"
printf '%-22s %14s %16s\n' ratio "$(ratio "$conf_ir" "$var_ir")" \
  "$(ratio "$conf_us" "$var_us" 1.15)"
printf '%-22s %14s %16s\n' goal - 'at most 1.15x'

# ---- From a disc image ----------------------------------------------------------
if ! command -v genisoimage >/dev/null; then
  echo "genisoimage is not installed: no figures for a disc image"
  exit 0
fi
imgcd=$build/imgcd
rm -rf "$imgcd" "$build/imgcd.iso"
"$root/tools/make_sample_game.sh" --cd "$imgcd" >/dev/null
for f in "$build/template/ARENA2"/*; do
  [[ -e $imgcd/DAGGER/ARENA2/${f##*/} ]] || : >"$imgcd/DAGGER/ARENA2/${f##*/}"
done
genisoimage -quiet -R -J -o "$build/imgcd.iso" "$imgcd"
folder_ir=$(instructions "DOSDRIVE_D=$imgcd")
image_ir=$(instructions "DOSDRIVE_D=$build/imgcd.iso")
echo
printf '%-22s %14s\n' 'restore, CD of' instructions
printf '%-22s %14s\n' 'a folder' "$folder_ir"
printf '%-22s %14s\n' 'an ISO image' "$image_ir"
printf '%-22s %14s\n' ratio "$(ratio "$image_ir" "$folder_ir" 1.5)"
printf '%-22s %14s\n' goal 'at most 1.50x'
