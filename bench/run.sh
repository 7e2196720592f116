#!/usr/bin/env bash
# The one benchmark command: builds the release preset, runs every part in the order below
# (each bench/PART/run.sh with the build folder and --quick when given), and ends the report
# with one table of ratios, morvel's time against a peer's, each measured side by side in the
# same run (the parts write them on the side channel that bench/lib.sh describes).
#
#   bench/run.sh [--quick] [--build DIR] [--work DIR]
#
#   --quick      the smallest sizes and fewest runs of every part, for a first look
#   --build DIR  measure the build in DIR as it is (no release build is made)
#   --work DIR   generated inputs go under DIR (default: each part's own, under /tmp and /var/tmp)
#
# A part that cannot run on this machine says why in one line and the others go on; the
# command exits 0 when every part ran to the end or said why not, 1 when one failed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
usage="usage: bench/run.sh [--quick] [--build DIR] [--work DIR]"
quick=() build="" work=""
while (($#)); do
  case $1 in
  --quick) quick=(--quick); shift ;;
  --build) [[ -n ${2:-} ]] || { echo "$usage" >&2; exit 2; }; build=$2; shift 2 ;;
  --work) [[ -n ${2:-} ]] || { echo "$usage" >&2; exit 2; }; work=$2; shift 2 ;;
  -h | --help) echo "$usage"; exit 0 ;;
  *) echo "$usage" >&2; exit 2 ;;
  esac
done

# The parts, in the order they run; a listed part whose folder is missing is left out, and a
# bench/*/run.sh not listed runs after them.
order=(scripts actions pour sparse fleet)
parts=()
for part in "${order[@]}"; do
  [[ -f $root/bench/$part/run.sh ]] && parts+=("$part")
done
for script in "$root"/bench/*/run.sh; do
  part=$(basename "$(dirname "$script")")
  [[ " ${order[*]} " == *" $part "* ]] || parts+=("$part")
done

if [[ -z $build ]]; then
  build=$root/build/release
  (
    cd "$root"
    cmake --preset release
    cmake --build --preset release -j"${MORVEL_BENCH_JOBS:-8}"
  ) >/dev/null
fi
[[ -d $build ]] || { echo "bench/run.sh: no build folder $build" >&2; exit 2; }
if [[ -n $work ]]; then
  mkdir -p "$work"
  export MORVEL_BENCH_WORK=$work/scripts POUR_WORK=$work/pour SPARSE_WORK=$work/sparse
fi

ratios=$(mktemp)
trap 'rm -f "$ratios"' EXIT
export MORVEL_BENCH_RATIOS=$ratios

echo "# morvel benchmarks, $(date -u '+%Y-%m-%d %H:%M UTC'), $(git -C "$root" rev-parse --short HEAD 2>/dev/null || echo "no git")${quick:+, --quick}"
echo "# $(nproc) cores, $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//'), load $(cut -d' ' -f1-3 /proc/loadavg)"
failed=()
for part in "${parts[@]}"; do
  echo
  echo "## Part: $part"
  echo
  status=0
  bash "$root/bench/$part/run.sh" "$build" "${quick[@]}" || status=$?
  if ((status != 0)); then
    echo "$part: FAILED (exit status $status)"
    failed+=("$part")
  fi
done

echo
echo "## Ratios: morvel's time against the peer's, measured side by side in this run"
echo
echo "| part | measured | morvel | peer | peer's time | ratio |"
echo "|---|---|---:|---|---:|---:|"
awk -F'\t' '$1 == "ratio" {
  r = $6 > 0 ? $4 / $6 : 0
  printf "| %s | %s | %.3f s | %s | %.3f s | " (r < 0.1 ? "%.2g" : "%.2f") "x |\n", $2, $3, $4, $5, $6, r }' "$ratios"
awk -F'\t' '$1 == "skip" { printf "%s: not run here: %s\n", $2, $3 } $1 == "note" { printf "%s: %s\n", $2, $3 }' "$ratios"
if ((${#failed[@]})); then
  echo "failed: ${failed[*]}"
  exit 1
fi
