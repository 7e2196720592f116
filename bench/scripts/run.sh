#!/usr/bin/env bash
# Reading and resolving scripts: generated folders of 10k, 100k and 1M lines (bench/scripts/
# generate.py), each read by morvel (deploying one small target), by `wc -w` and by a plain
# `cat > /dev/null` of the same files, side by side and median of several runs; then start-up
# plus the no-op deployment of the example site, side by side with `rsync -a` of its content
# (and the same job in Ansible, bench/scripts/site.yml, where ansible-playbook is installed).
#
#   bench/scripts/run.sh BUILD_DIR [--quick]     --quick: 10k lines only, 3 runs (the site: 3, not 10)
#
# MORVEL_BENCH_WORK names where the folders are generated, once (default /tmp/morvel-bench-scripts).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/../lib.sh"
bench_args "bench/scripts/run.sh BUILD_DIR [--quick]" "$@"
((${#bench_rest[@]} == 0)) || bench_usage "bench/scripts/run.sh BUILD_DIR [--quick]"
command -v python3 >/dev/null || bench_skip scripts "python3 (which generates and measures) is not installed"
command -v rsync >/dev/null || bench_skip scripts "rsync (the example site's peer) is not installed"
sizes="10200 102000 1020000"
runs=5 siteRuns=10
if ((bench_quick)); then
  sizes="10200"
  runs=3 siteRuns=3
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
python3 "$here/measure.py" --build "$bench_build" --runs "$runs" --site-runs "$siteRuns" --site "$here/../../examples/site" "${folders[@]}"
