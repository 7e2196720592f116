#!/usr/bin/env bash
# Builds the morvel program and the modules that ship with it, then runs the program, in the
# caller's working directory, with the arguments given:  ./scripts/run.sh [morvel arguments]
# Without arguments morvel prints its usage line; morvel itself then exits with status 1, which
# this script, having shown what it was asked to show, turns into success.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

(
  cd "$root"
  scripts/deps.sh
  cmake --preset debug
  cmake --build --preset debug --target morvel_cmd ostrel local
) >&2

if [ $# -eq 0 ]; then
  "$root/build/debug/driver/morvel" || [ $? -eq 1 ]
else
  exec "$root/build/debug/driver/morvel" "$@"
fi
