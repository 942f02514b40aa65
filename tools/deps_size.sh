#!/usr/bin/env bash
# What scripts/deps installs on a minimal Debian: for each set, the number of
# packages apt would add and their download and installed sizes.
#
#   tools/deps_size.sh [SET...]        SETs of scripts/deps; build and all
#
# The minimal Debian is this machine's, cut down: its packages of priority
# required and all they depend on, as apt's package state. Nothing is
# installed; apt only simulates, from this machine's package lists (run
# apt-get update first for current sizes).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
[[ $# -gt 0 ]] || set -- build all
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
status=/var/lib/dpkg/status

# The required packages and their dependencies, by name.
mapfile -t required < <(dpkg-query -W -f '${Package} ${Priority} ${db:Status-Status}\n' |
  awk '$2 == "required" && $3 == "installed" { print $1 }')
apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks \
  --no-replaces --no-enhances "${required[@]}" 2>/dev/null |
  awk '!/^[ <]/ { sub(/:.*/, ""); print }' | sort -u >"$work/names"
# Their entries of the machine's state, as the state of the minimal Debian.
awk -v names="$work/names" '
  BEGIN { while ((getline n < names) > 0) keep[n] = 1; RS = ""; ORS = "\n\n" }
  { split($0, lines, "\n"); name = ""
    for (i in lines) if (lines[i] ~ /^Package: /) name = substr(lines[i], 10)
    if ((name in keep) && $0 ~ /\nStatus: install ok installed/) print }' "$status" >"$work/status"

for set in "$@"; do
  mapfile -t packages < <("$root/scripts/deps" --list "$set")
  apt-get -s -o Dir::State::status="$work/status" install "${packages[@]}" 2>/dev/null |
    awk '/^Inst / && $3 !~ /^\[/ { print $2 }' >"$work/new"
  xargs apt-cache show --no-all-versions <"$work/new" 2>/dev/null |
    awk -v set="$set" '
      /^Package: / { n++ }
      /^Size: / { download += $2 }
      /^Installed-Size: / { installed += $2 }
      END { printf "scripts/deps %s: %d packages, %.0f MB to download, %.0f MB installed\n",
                   set, n, download / 1e6, installed * 1024 / 1e6 }'
done
