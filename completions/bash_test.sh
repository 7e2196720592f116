#!/usr/bin/env bash
# Drives the bash completion as bash does: sources morvel.bash in a fresh bash, sets COMP_WORDS
# and COMP_CWORD for a command line, calls the completion function and compares COMPREPLY.
# Also checks --list-targets itself, which the completion runs for target names.
# Usage: bash_test.sh MORVEL_PROGRAM MODULE_DIR COMPLETIONS_DIR
set -euo pipefail
morvel=$1
modules=$2
here=$3
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

mkdir -p "$scratch/scripts" "$scratch/more" "$scratch/scratchdir"
printf 'SITE=a\n' >"$scratch/scripts/dev.envs"
printf 'SITE=b\n' >"$scratch/scripts/prod.envs"
printf 'SITE=c\n' >"$scratch/more/stage.envs"
mkdir "$scratch/scripts/not.envs"  # a directory, not an environment file
printf 'the site\n\n  target site\n    show "s"\n\n  target sidecar\n    show "c"\n' >"$scratch/scripts/a.mrvl"
printf '  target other\n    show "o"\n' >"$scratch/more/b.mrvl"
printf '  target broken\n    nosuchverb x\n' >"$scratch/broken.mrvl"
mkdir "$scratch/brokendir" && mv "$scratch/broken.mrvl" "$scratch/brokendir/"
touch "$scratch/own.so"

fail=0
# complete LINE EXPECTED: the words of LINE (the last one, possibly empty, is completed), and the
# sorted replies joined by spaces.
complete_line() {
  local line=$1 want=$2 got
  local -a words
  read -r -a words <<<"$line"
  (($# > 2)) && words+=("$3")  # the word being completed is empty
  got=$(cd "$scratch" && MORVEL_MODULE_PATH="$modules" bash -c '
    source "$1"
    shift
    COMP_WORDS=("$@")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _morvel
    printf "%s\n" "${COMPREPLY[@]}" | sort | tr "\n" " "
  ' completion "$here/morvel.bash" "$morvel" "${words[@]}")
  got=${got% }
  if [[ "$got" != "$want" ]]; then
    echo "completion of [$line|${3-}]: got [$got], want [$want]" >&2
    fail=1
  fi
}

complete_line "--de" "--describe --destroy"
complete_line "-d scripts --li" "--limit --list-targets"
complete_line "-d scripts --lis" "--list-targets"
complete_line "-d scr" "scratchdir scripts"
complete_line "-d scripts -d more -e" "dev prod stage" ""
complete_line "-d scripts -e p" "prod"
complete_line "-e" "" ""  # no -d folder on the line: nothing to offer
complete_line "-m ost" "ostrel.so"
complete_line "-m" "local.so ostrel.so own.so" ""
complete_line "-d scripts -m ostrel.so -m local.so si" "sidecar site"
complete_line "-d scripts -d more -m ostrel.so" "other sidecar site" ""
complete_line "-d brokendir -m ostrel.so" "" ""  # scripts with errors offer no targets
complete_line "-d scripts" "" ""                  # no module: the scripts do not resolve

# --list-targets: the names in the order of the scripts; script errors reported, status 1.
out=$(cd "$scratch" && MORVEL_MODULE_PATH="$modules" "$morvel" -d scripts -d more -m ostrel.so --list-targets 2>/dev/null)
if [[ "$out" != $'site\nsidecar\nother' ]]; then
  echo "--list-targets: got [$out]" >&2
  fail=1
fi
status=0
(cd "$scratch" && MORVEL_MODULE_PATH="$modules" "$morvel" -d brokendir -m ostrel.so --list-targets >/dev/null 2>&1) ||
  status=$?
if [[ $status != 1 ]]; then
  echo "--list-targets on a broken script: status $status, want 1" >&2
  fail=1
fi
exit $fail
