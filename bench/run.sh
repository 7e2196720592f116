#!/usr/bin/env bash
# The one benchmark command: builds the release preset, then runs the script-reading benchmark
# (bench/scripts) and every other bench/*/run.sh there is, printing one report.
#
#   bench/run.sh [--quick]     --quick: fewer sizes and runs, for a first look
#
# Each part gets the build directory as its first argument and the remaining arguments after it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${MORVEL_BENCH_BUILD:-$root/build/release}

(
  cd "$root"
  cmake --preset release
  cmake --build --preset release -j"${MORVEL_BENCH_JOBS:-8}"
) >/dev/null

echo "# morvel benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$root" rev-parse --short HEAD)"
echo "# $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
echo
"$root/bench/scripts/run.sh" "$build" "$@"
for part in "$root"/bench/*/run.sh; do
  [[ "$part" == "$root/bench/scripts/run.sh" ]] && continue
  echo
  "$part" "$build" "$@"
done
