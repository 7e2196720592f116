#!/usr/bin/env bash
# Builds this sample module outside the source tree against an installed kit, runs its golden
# cases, and deploys with it: first without a step logger (the run is refused before anything
# is written), then with local.so, then tears down.
# Usage: check.sh PREFIX (where the kit is installed, e.g. by cmake --install)
set -euo pipefail
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S "$here" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
# The module's own golden cases, through the installed harness.
ctest --test-dir "$scratch/build" --output-on-failure >"$scratch/ctest.log" 2>&1 || {
  cat "$scratch/ctest.log"
  exit 1
}

modules=$prefix/lib/morvel/modules
note=$scratch/motd
cd "$here"

# Without local.so no module provides the step logger that show needs: the run says so at the
# show and in the log, and stops before reality is updated.
status=0
out=$(NOTE_PATH=$note "$prefix/bin/morvel" -d scripts -m "$modules/ostrel.so" -m "$scratch/build/note.so" note \
  2>"$scratch/stderr") || status=$?
if [ "$status" != 1 ] || [[ "$out" != *"could not get logger"* ]] || [ -e "$note" ] ||
  ! grep -q "load local.so after ostrel.so" "$scratch/stderr"; then
  echo "without a step logger: status $status, output [$out], $(cat "$scratch/stderr")"
  exit 1
fi

out=$(NOTE_PATH=$note "$prefix/bin/morvel" -d scripts -m "$modules/ostrel.so" -m "$modules/local.so" \
  -m "$scratch/build/note.so" note 2>"$scratch/stderr") || {
  echo "deployment failed: $out $(cat "$scratch/stderr")"
  exit 1
}
want="hello from a module built outside the tree"
if [ "$out" != "$want" ] || [ "$(cat "$note")" != "$want" ]; then
  echo "unexpected result: output [$out], file [$(cat "$note" 2>&1)]"
  exit 1
fi
NOTE_PATH=$note "$prefix/bin/morvel" -d scripts -m "$modules/ostrel.so" -m "$modules/local.so" \
  -m "$scratch/build/note.so" --teardown note >/dev/null 2>&1
if [ -e "$note" ]; then
  echo "teardown left $note behind"
  exit 1
fi
echo "note module: built against the installed kit, its golden cases pass, deployed and torn down"
