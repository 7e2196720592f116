#!/usr/bin/env bash
# Builds everything and runs every test:  ./scripts/test.sh [debug|release|asan]
# Installs missing build tools first (scripts/deps.sh). Fails if anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."

preset=${1:-debug}
scripts/deps.sh
cmake --preset "$preset"
cmake --build --preset "$preset"
ctest --preset "$preset"
