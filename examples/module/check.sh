#!/usr/bin/env bash
# Installs morvel from a build tree into a scratch prefix, builds this sample module outside the
# source tree against the installed kit, and deploys with it.
# Usage: check.sh BUILD_DIR
set -euo pipefail
build=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake --install "$build" --prefix "$scratch/prefix" >/dev/null
cmake -S "$here" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$scratch/prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
# The module's own golden cases, through the installed harness.
ctest --test-dir "$scratch/build" --output-on-failure >"$scratch/ctest.log" 2>&1 || {
  cat "$scratch/ctest.log"
  exit 1
}

modules=$scratch/prefix/lib/morvel/modules
note=$scratch/motd
out=$(cd "$here" && NOTE_PATH=$note "$scratch/prefix/bin/morvel" -d scripts -m "$modules/ostrel.so" \
  -m "$modules/local.so" -m "$scratch/build/note.so" note 2>"$scratch/stderr") || {
  echo "deployment failed: $out $(cat "$scratch/stderr")"
  exit 1
}
want="hello from a module built outside the tree"
if [ "$out" != "$want" ] || [ "$(cat "$note")" != "$want" ]; then
  echo "unexpected result: output [$out], file [$(cat "$note" 2>&1)]"
  exit 1
fi
(cd "$here" && NOTE_PATH=$note "$scratch/prefix/bin/morvel" -d scripts -m "$modules/ostrel.so" \
  -m "$modules/local.so" -m "$scratch/build/note.so" --teardown note >/dev/null 2>&1)
if [ -e "$note" ]; then
  echo "teardown left $note behind"
  exit 1
fi
echo "out-of-tree module: built against the installed kit, its golden cases pass, deployed and torn down"
