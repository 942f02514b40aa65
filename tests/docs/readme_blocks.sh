#!/usr/bin/env bash
# Pastes the README's fenced command blocks into a shell, as a reader would:
#
#   tests/docs/readme_blocks.sh LUMENTOR SOURCE_DIR
#
# A block marked sh is run in the game's directory: each line, in order, in
# one scratch copy of the sample game, with LUMENTOR on the PATH as
# lumentor and no one at the keyboard. A line must parse, find its command
# and end in one of the tool's statuses (1, or 0 for a refused or stopped
# run), and the tool must not refuse it as a bad factor or an unknown
# option: what a description pasted with its command gives. A block marked
# bash is run in the repository and installs, builds or takes minutes, so
# it is only read: it must parse, and each command it starts must be a
# shell command, an installed program or a file of the repository. Every
# block is one or the other.
set -euo pipefail
tool=$(realpath "$1")
source_dir=$(realpath "$2")
readme=$source_dir/README.md

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/bin"
ln -s "$tool" "$scratch/bin/lumentor"
game=$scratch/game
"$source_dir/tools/make_sample_game.sh" "$game"

failures=0
fail() {
  echo "README.md:$1: $2" >&2
  failures=$((failures + 1))
}

# One line of an sh block, run in the game.
run_sh() {
  local at=$1 line=$2 status=0
  if ! bash -n -c "$line" 2>"$scratch/err"; then
    fail "$at" "does not parse: $line ($(cat "$scratch/err"))"
    return
  fi
  (cd "$game" && PATH="$scratch/bin:$PATH" bash -c "$line") </dev/null >"$scratch/out" 2>&1 ||
    status=$?
  if [[ $status -ne 0 && $status -ne 1 ]]; then
    fail "$at" "ended with status $status: $line"
    sed 's/^/    /' "$scratch/out" >&2
  elif grep -qE 'is not valid, aborting!|Unknown option' "$scratch/out"; then
    fail "$at" "refused: $line"
    sed 's/^/    /' "$scratch/out" >&2
  fi
}

# The command each part of a bash block's line starts must exist.
check_bash_line() {
  local at=$1 line=$2 part word
  local -a words
  local IFS=$'\n'
  for part in $(sed 's/&&/\n/g; s/||/\n/g; s/;/\n/g' <<<"$line"); do
    IFS=$' \t' read -r -a words <<<"$part"
    set -- "${words[@]}"
    while [[ $# -gt 0 && ( $1 == sudo || $1 == *=* ) ]]; do shift; done
    [[ $# -gt 0 ]] || continue
    word=$1
    if [[ $word == */* && $word != .* && $word != /* && $word != "~"* ]]; then
      [[ -e $source_dir/$word ]] || fail "$at" "no such file in the repository: $word"
    elif [[ $word != */* ]] && ! type "$word" >/dev/null 2>&1; then
      fail "$at" "no such command: $word"
    fi
  done
}

kind=
block=
start=0
n=0
sh_lines=0
while IFS= read -r text || [[ -n $text ]]; do
  n=$((n + 1))
  if [[ -z $kind && $text =~ ^\`\`\`(.*)$ ]]; then
    kind=${BASH_REMATCH[1]:-none}
    block=
    start=$n
    [[ $kind == sh || $kind == bash ]] || fail "$n" "a block marked '$kind', neither sh nor bash"
    continue
  fi
  if [[ -n $kind && $text == '```' ]]; then
    if [[ $kind == bash ]] && ! bash -n -c "$block" 2>"$scratch/err"; then
      fail "$start" "the block does not parse ($(cat "$scratch/err"))"
    fi
    kind=
    continue
  fi
  [[ -n $kind && -n $text ]] || continue
  block+=$text$'\n'
  case $kind in
    sh) run_sh "$n" "$text" && sh_lines=$((sh_lines + 1)) ;;
    bash) check_bash_line "$n" "$text" ;;
  esac
done <"$readme"
[[ -z $kind ]] || fail "$start" "a block that is never closed"
[[ $sh_lines -gt 0 ]] || fail 1 "no sh block was found"

if [[ $failures -gt 0 ]]; then
  echo "$failures of README.md's commands do not paste as written" >&2
  exit 1
fi
echo "README.md's commands paste as written ($sh_lines run in the sample game)"
