#!/usr/bin/env bash
# Makes a sample Daggerfall directory with the ten palette files, spelt in
# upper case as a real install has them, filled with synthetic colours, so
# Lumentor can be tried without owning the game.
#
#   tools/make_sample_game.sh DIR          the game's directory: ARENA2, DATA
#   tools/make_sample_game.sh --cd DIR     a CD-ROM's layout: DAGGER/ARENA2, DATA
#   tools/make_sample_game.sh --full DIR   ARENA2 as full as a real install's
#   tools/make_sample_game.sh --pictures DIR   the game's directory, with five
#                                         synthetic pictures the preview shows
#
# DIR is created if need be; existing palette files in it are overwritten.
# A full ARENA2 holds some 1,500 entries, 512 of them TEXTURE.??? files (the
# game's readers want at least 472); the files beside the palettes are
# empty, since only their names weigh on a run.
set -euo pipefail

usage() {
  echo "usage: $0 [--cd | --full | --pictures] DIR" >&2
  exit 2
}

cd_layout=0
full=0
pictures=0
case ${1:-} in
  --cd) cd_layout=1 && shift ;;
  --full) full=1 && shift ;;
  --pictures) pictures=1 && shift ;;
esac
[[ $# -eq 1 ]] || usage
root=$1

# esc[n] is the printf escape of the byte n; building a file's bytes as one
# string of escapes and printing it once keeps the script quick.
esc=()
for ((n = 0; n < 256; n++)); do
  printf -v o '%03o' "$n"
  esc[n]="\\$o"
done

# 256 entries of red, green, blue; top is 63 for the PAL format, 255 for COL.
# seed shifts the ramps so every file differs.
colours() {
  local top=$1 seed=$2 i s=
  for ((i = 0; i < 256; i++)); do
    s+=${esc[(i + seed) % (top + 1)]}
    s+=${esc[(i * 3 + seed) % (top + 1)]}
    s+=${esc[top - (i + seed * 5) % (top + 1)]}
  done
  printf "$s"
}

# The COL header is not read by the tool; this one holds the file size and
# a made-up version word, the way a header might.
col_header() { printf '\010\003\000\000\043\261\000\000'; }

pal_file() { colours 63 "$2" >"$1"; }
col_file() { { col_header; colours 255 "$2"; } >"$1"; }

if ((cd_layout)); then
  arena2=$root/DAGGER/ARENA2
else
  arena2=$root/ARENA2
fi
mkdir -p "$arena2" "$root/DATA"

pal_file "$arena2/PAL.RAW" 0
col_file "$arena2/ART_PAL.COL" 1
col_file "$arena2/DANKBMAP.COL" 2
col_file "$arena2/FMAP_PAL.COL" 3
col_file "$arena2/NIGHTSKY.COL" 4
col_file "$root/DATA/DAGGER.COL" 5
pal_file "$arena2/MAP.PAL" 6
pal_file "$arena2/OLDMAP.PAL" 7
pal_file "$arena2/OLDPAL.PAL" 8
col_file "$arena2/PAL.PAL" 9

# The rest of a full install, by its kinds of file: textures, images, their
# sets, sounds, blocks and the rest.
if ((full)); then
  (
    cd "$arena2"
    touch TEXTURE.{000..511} {A,B,C,D,E,F,G,H}{00..99}0I0.IMG
    touch FACE{0..9}{0..9}.CIF TFAC{0..9}{0..9}I0.RCI
    touch {BLOCKS,MAPS,MONSTER,WOODS,ARCH3D}.BSA CLIMATE.PAK POLITIC.PAK FALL.EXE
  )
fi

# Five pictures in the game's formats, drawn here from simple shapes (no
# picture of the game itself): a wall of bricks as the record of a TEXTURE
# file, a starry sky, a travel map and two maps as IMG files with and
# without a header. Their bytes are palette indices; what colours they show
# is their palette's affair.
le16() { printf "${esc[$1 & 255]}${esc[($1 >> 8) & 255]}"; }
le32() { le16 $(($1 & 65535)); le16 $((($1 >> 16) & 65535)); }

# w h kind: the pixels, row by row, as escapes.
pixels() {
  local w=$1 h=$2 kind=$3 x y i s=
  for ((y = 0; y < h; y++)); do
    for ((x = 0; x < w; x++)); do
      case $kind in
        wall)  # bricks of 16 x 8, every other row shifted, with mortar
          local bx=$(((x + (y / 8 % 2) * 8) % 16))
          if ((y % 8 == 7 || bx == 15)); then i=250; else i=$((96 + (x * 3 + y * 5) % 40)); fi ;;
        sky)  # dark at the top, lighter at the horizon, a few stars
          if (((x * x + 3 * y * y + 7 * x * y) % 331 == 0)); then i=255; else i=$((y * 60 / h)); fi ;;
        map)  # land and water in bands, roads across
          if ((x % 64 == 0 || y % 50 == 0)); then i=20
          elif (((x / 40 + y / 25) % 3 == 0)); then i=$((150 + x % 30)); else i=$((60 + y % 40)); fi ;;
      esac
      s+=${esc[i]}
    done
  done
  printf "$s"
}

img_header() { le16 0; le16 0; le16 "$1"; le16 "$2"; le16 0; le16 $((($1 * $2) & 65535)); }

if ((pictures)); then
  pixels 64 64 wall >"$arena2/.wall"
  {
    le16 1
    printf 'Sample walls\0\0\0\0\0\0\0\0\0\0\0\0'
    le16 0; le32 46; le16 0; le32 0; le32 0; le32 0
    le16 0; le16 0; le16 64; le16 64; le16 0; le32 $((28 + 64 * 256)); le32 28
    le16 0; le16 1; le16 0; le16 0; le16 0
    for ((y = 0; y < 64; y++)); do
      head -c $(((y + 1) * 64)) "$arena2/.wall" | tail -c 64
      head -c 192 /dev/zero
    done
  } >"$arena2/TEXTURE.119"
  rm -f "$arena2/.wall"
  pixels 320 200 sky >"$arena2/NITE00I0.IMG"
  { img_header 320 200; pixels 320 200 map; } >"$arena2/FMAP0I00.IMG"
  { img_header 200 120; pixels 200 120 map; } >"$arena2/DANK02I0.IMG"
  pixels 320 200 map >"$arena2/TMAP00I0.IMG"
fi
