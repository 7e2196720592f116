#!/usr/bin/env bash
# Builds the morvel program and its core module, then runs the program with the arguments
# given:  ./scripts/run.sh [morvel arguments]
# Without arguments morvel prints its usage line (and exits with status 1, as it always does
# when started without arguments).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh
cmake --preset debug
cmake --build --preset debug --target morvel_cmd ostrel
exec build/debug/driver/morvel "$@"
