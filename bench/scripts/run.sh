#!/usr/bin/env bash
# Reading and resolving scripts: generated folders of 10k, 100k and 1M lines (bench/scripts/
# generate.py), each read by morvel (deploying one small target), by `wc -w` and by a plain
# `cat > /dev/null` of the same files, side by side and median of several runs; then start-up
# plus the no-op deployment of the example site.
#
#   bench/scripts/run.sh BUILD_DIR [--quick]
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: run.sh BUILD_DIR [--quick]}
shift
sizes="10200 102000 1020000"
runs=5
if [[ "${1:-}" == "--quick" ]]; then
  sizes="10200 102000"
  runs=3
fi
work=${MORVEL_BENCH_WORK:-/tmp/morvel-bench-scripts}
mkdir -p "$work"
folders=()
for lines in $sizes; do
  folder="$work/lines-$lines"
  # Generated once; the generator is deterministic.
  if [[ ! -f "$folder/.done" || "$here/generate.py" -nt "$folder/.done" ]]; then
    python3 "$here/generate.py" "$folder" "$lines"
    touch "$folder/.done"
  fi
  folders+=("$folder")
done
python3 "$here/measure.py" --build "$build" --runs "$runs" --site "$here/../../examples/site" "${folders[@]}"
