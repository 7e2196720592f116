#!/usr/bin/env bash
# Builds the textkit module outside the source tree against an installed kit (with -Wshadow
# and -Werror), runs its golden cases, and deploys with it: textkit provides the step logger
# itself, so the core module and textkit are all the run needs.
# Usage: check.sh PREFIX (where the kit is installed, e.g. by cmake --install)
set -euo pipefail
prefix=$1
here=$(cd "$(dirname "$0")" && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

cmake -S "$here" -B "$scratch/build" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" >/dev/null
cmake --build "$scratch/build" >/dev/null
ctest --test-dir "$scratch/build" --output-on-failure >"$scratch/ctest.log" 2>&1 || {
  cat "$scratch/ctest.log"
  exit 1
}

modules=$prefix/lib/morvel/modules
cd "$here"
out=$(GREETING_HOST=web "$prefix/bin/morvel" -d scripts -m "$modules/ostrel.so" -m "$scratch/build/textkit.so" greet \
  2>"$scratch/stderr") || {
  echo "deployment failed: $out $(cat "$scratch/stderr")"
  exit 1
}
want=$'WELCOME TO web\n==========\n\'done\''
if [ "$out" != "$want" ]; then
  echo "unexpected output: [$out]"
  exit 1
fi
# Named bare, the core module is found in the installed modules folder; the help comes from
# textkit's Describer.
described=$(cd "$scratch" && "$prefix/bin/morvel" -m ostrel.so -m "$scratch/build/textkit.so" --describe repeated 2>"$scratch/describe.err") || {
  echo "describe failed: $described $(cat "$scratch/describe.err")"
  exit 1
}
want_described=$'repeated: function of '"$scratch/build/textkit.so"$'\n  a text repeated a number of times (infix)\nusage:\n  "ab" repeated 3\n  Gives "ababab".'
if [ "$described" != "$want_described" ]; then
  echo "unexpected description: [$described]"
  exit 1
fi
echo "textkit module: built against the installed kit, its golden cases pass, deployed"
