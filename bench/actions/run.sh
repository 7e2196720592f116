#!/usr/bin/env bash
# Actions through all phases: one target of N actions "env v0 => vK" (each reads the variable
# of the first action and assigns its own), deployed by the release build of morvel: read and
# resolve, then the initial, desired and update phases. Prints, per N, the median over several
# runs of the wall time and the peak resident memory, each per action, and the ratio
# t(100k)/t(10k) that shows how the cost per action grows with the size of the target.
#
#   bench/actions/run.sh [--morvel PATH] [--module PATH] [--runs R] [N ...]
#
# Without paths it builds and uses build/release (cmake --preset release). Default sizes:
# 1000 10000 100000 300000; default runs: 5. The scripts are generated under a scratch folder
# that is removed at the end.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
morvel="" module="" runs=5 sizes=()
while (($#)); do
  case "$1" in
    --morvel) morvel=$2; shift 2 ;;
    --module) module=$2; shift 2 ;;
    --runs) runs=$2; shift 2 ;;
    -h|--help) sed -n 2,12p "$0"; exit 0 ;;
    *) sizes+=("$1"); shift ;;
  esac
done
((${#sizes[@]})) || sizes=(1000 10000 100000 300000)
if [[ -z $morvel || -z $module ]]; then
  (cd "$root" && cmake --preset release >/dev/null && cmake --build --preset release -j8 --target morvel_cmd ostrel >/dev/null)
  morvel=${morvel:-$root/build/release/driver/morvel}
  module=${module:-$root/build/release/modules/ostrel.so}
fi
[[ -x /usr/bin/time ]] || { echo "needs /usr/bin/time (apt-get install time)" >&2; exit 1; }

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# generate N DIR: one target "t" of N actions.
generate() {
  mkdir -p "$2"
  awk -v n="$1" 'BEGIN {
    print "  target t"
    print "    env \"MVBENCH\" => v0"
    for (k = 1; k < n; k++) print "    env v0 => v" k
  }' >"$2/t.mrvl"
}

# measure DIR: prints "seconds kilobytes" of one deployment of target t.
measure() {
  local start end
  start=$(date +%s%N)
  (cd "$1" && MVBENCH=MVBENCH /usr/bin/time -f %M -o "$scratch/rss" "$morvel" -d . -m "$module" t >/dev/null 2>"$scratch/err") ||
    { cat "$scratch/err" >&2; echo "deployment of $1 failed" >&2; exit 1; }
  end=$(date +%s%N)
  echo "$(( (end - start) / 1000 )) $(tail -1 "$scratch/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %12s %12s %12s %12s\n' actions "time (ms)" "us/action" "peak (MB)" "B/action"
declare -A perAction
for n in "${sizes[@]}"; do
  generate "$n" "$scratch/a$n"
  : >"$scratch/times"; : >"$scratch/rsses"
  for ((r = 0; r < runs; r++)); do
    read -r us kb < <(measure "$scratch/a$n")
    echo "$us" >>"$scratch/times"
    echo "$kb" >>"$scratch/rsses"
  done
  us=$(median <"$scratch/times")
  kb=$(median <"$scratch/rsses")
  perAction[$n]=$(awk -v us="$us" -v n="$n" 'BEGIN { printf "%.3f", us / n }')
  awk -v n="$n" -v us="$us" -v kb="$kb" 'BEGIN {
    printf "%-8d %12.1f %12.2f %12.1f %12.0f\n", n, us / 1000, us / n, kb / 1024, kb * 1024 / n }'
  rm -rf "$scratch/a$n"
done
if [[ -n ${perAction[10000]:-} && -n ${perAction[100000]:-} ]]; then
  awk -v a="${perAction[10000]}" -v b="${perAction[100000]}" \
    'BEGIN { printf "t(100k)/t(10k) = %.2f (cost per action at 100k / at 10k = %.2f)\n", 10 * b / a, b / a }'
fi
