#!/usr/bin/env bash
# doccheck on a page of wrong script blocks (bad_scripts.md) must fail and name every problem;
# its last script, which is right (a file block feeds it), must pass.
# Usage: refuses.sh DOCCHECK MORVEL CORE-MODULE LOCAL-MODULE PAGE
set -uo pipefail
doccheck=$1 morvel=$2 core=$3 local=$4 page=$5
out=$("$doccheck" --morvel "$morvel" --module "$core" --module "$local" / "$page")
status=$?
fail() {
  echo "refuses: $*"
  echo "$out"
  exit 1
}
[ "$status" = 1 ] || fail "doccheck ended with status $status, not 1"
expect() { grep -qF -- "$1" <<<"$out" || fail "doccheck did not say: $1"; }
expect "bad_scripts.md:9: the run wrote another output: line 1: the page has \"goodbye\", the run wrote \"hello\""
expect "bad_scripts.md:23: the run wrote another log: line 1: the page has \"nothing is logged\", the run wrote \"loading scripts from scripts\""
expect "bad_scripts.md:28: the script ended with status 0, not 1"
expect "bad_scripts.md:36: an output block must follow a script block"
expect "4 scripts run, 4 problems"
echo "refuses: every problem named"
