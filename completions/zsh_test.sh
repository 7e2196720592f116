#!/usr/bin/env bash
# The zsh completion: the file parses, and its helpers offer what they should (environment
# names, modules on the module path, targets through --list-targets) when zsh calls them with
# words and CURRENT set; compadd is replaced by a function that prints what it is given.
# Exits 77 (a skip, with the reason) where zsh is not installed.
# Usage: zsh_test.sh MORVEL_PROGRAM MODULE_DIR COMPLETIONS_DIR
set -euo pipefail
morvel=$1
modules=$2
here=$3
command -v zsh >/dev/null || {
  echo "SKIP: zsh is not installed (Debian: zsh)"
  exit 77
}
zsh -n "$here/_morvel"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
mkdir "$scratch/scripts"
printf 'A=1\n' >"$scratch/scripts/dev.envs"
printf 'A=2\n' >"$scratch/scripts/prod.envs"
printf '  target site\n    show "s"\n\n  target other\n    show "o"\n' >"$scratch/scripts/a.mrvl"

got=$(cd "$scratch" && MORVEL_MODULE_PATH="$modules" zsh -fc '
compadd() { [[ $1 == -a ]] && print -rl -- ${(P)2}; }
_arguments() { :; }
_files() { :; }
source "$1"
words=("$2" -d scripts -e ""); CURRENT=5; _morvel_envs
words=("$2" -m ""); CURRENT=3; _morvel_modules
words=("$2" -d scripts -m ostrel.so ""); CURRENT=6; _morvel_targets
words=("$2" -m ostrel.so ""); CURRENT=4; _morvel_targets || print "no -d: none"
' zsh "$here/_morvel" "$morvel")
want=$'dev\nprod\nlocal.so\nostrel.so\nsite\nother\nno -d: none'
if [[ "$got" != "$want" ]]; then
  echo "zsh completion: got [$got], want [$want]" >&2
  exit 1
fi
