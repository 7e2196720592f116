#!/bin/bash
# Writes one seed input per golden case and example deployment into the directory $1: the case's
# script files joined with "##file" lines, introduced by "#! <the case's handler arguments>".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${1:?usage: make_seeds.sh OUTDIR}
mkdir -p "$out"
handler_args() {  # the arguments that morvel passes on to the main handler
  local skip=0 arg words=()
  while IFS= read -r arg; do
    if ((skip)); then skip=0; continue; fi
    case "$arg" in -d | -e | -m | --module) skip=1 ;; *) words+=("$arg") ;; esac
  done <"$1"
  echo "${words[*]:-}"
}
seed() {  # seed NAME SCRIPTDIR [ARGSFILE]
  local name=$1 dir=$2 args=${3:-} first=1 f
  {
    if [[ -n "$args" && -f "$args" ]]; then echo "#! $(handler_args "$args")"; fi
    for f in "$dir"/*.mrvl; do
      [[ -e "$f" ]] || continue
      ((first)) || echo "##file"
      first=0
      cat "$f"
    done
  } >"$out/$name.mrvl"
}
script_dir() {  # the case's "-d" directory
  local next=0 arg
  while IFS= read -r arg; do
    if ((next)); then echo "$arg"; return; fi
    [[ "$arg" == -d ]] && next=1
  done <"$1"
  echo scripts
}
for case in "$root"/tests/golden/*/; do
  case=${case%/}
  [[ -f "$case/args" ]] || continue
  seed "golden-$(basename "$case")" "$case/$(script_dir "$case/args")" "$case/args"
done
seed example-site "$root/examples/site/scripts"
ls "$out" | wc -l
