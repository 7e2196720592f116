#!/usr/bin/env bash
# Actions through all phases: one target of N actions "env v0 => vK" (each reads the variable
# of the first action and assigns its own), deployed by the release build of morvel: read and
# resolve, then the initial, desired and update phases. With --shape coin the actions are
# "coin Text ... => cK" with a property (each one also has an object identity, and loads the
# local module for the kind Text). Prints, per N, the median over several
# runs of the wall and CPU time and the peak resident memory, each per action, and the ratio
# t(100k)/t(10k) that shows how the cost per action grows with the size of the target.
#
#   bench/actions/run.sh BUILD_DIR [--quick] [--base MORVEL MODULE] [--runs R]
#                        [--shape env|coin] [N ...]
#
# BUILD_DIR holds the morvel and ostrel.so measured (driver/morvel, modules/ostrel.so). --base
# names a second build (its morvel and ostrel.so, for example one of main) that is measured side
# by side: its runs alternate with this build's, so both see the same machine. Default sizes:
# 1000 10000 100000 300000 (--quick: 1000 10000); default runs: 5 (--quick: 3). The scripts are
# generated under a scratch folder that is removed at the end.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/../lib.sh"
usage="bench/actions/run.sh BUILD_DIR [--quick] [--base MORVEL MODULE] [--runs R] [--shape env|coin] [N ...]"
bench_args "$usage" "$@"
set -- "${bench_rest[@]}"
morvel=$bench_build/driver/morvel module=$bench_build/modules/ostrel.so
baseMorvel="" baseModule="" runs=5 shape=env sizes=()
((bench_quick)) && runs=3
number() { [[ ${1:-} =~ ^[1-9][0-9]*$ ]] || bench_usage "$usage"; }
while (($#)); do
  case "$1" in
    --base) (($# >= 3)) || bench_usage "$usage"; baseMorvel=$2 baseModule=$3; shift 3 ;;
    --runs) number "${2:-}"; runs=$2; shift 2 ;;
    --shape) [[ ${2:-} == env || ${2:-} == coin ]] || bench_usage "$usage"; shape=$2; shift 2 ;;
    *) number "$1"; sizes+=("$1"); shift ;;
  esac
done
if ((${#sizes[@]} == 0)); then
  sizes=(1000 10000 100000 300000)
  ((bench_quick)) && sizes=(1000 10000)
fi
[[ -x /usr/bin/time ]] || bench_skip actions "needs /usr/bin/time (apt-get install time)"
builds=(this)
[[ -n $baseMorvel ]] && builds+=(base)

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# generate N DIR: one target "t" of N actions.
generate() {
  mkdir -p "$2"
  awk -v n="$1" -v shape="$shape" 'BEGIN {
    print "  target t"
    print "    env \"MVBENCH\" => v0"
    for (k = 1; k < n; k++) {
      if (shape == "env") {
        print "    env v0 => v" k
      } else {
        print "    coin Text \"c" k "\" => c" k
        print "      parts <- [\"a\", \"b\"]"
      }
    }
  }' >"$2/t.mrvl"
}

# measure BUILD DIR: prints "wall-microseconds cpu-microseconds kilobytes" of one deployment of
# target t. The CPU time (task-clock, from perf when it is installed, else "-") is the steadier
# figure on a shared machine.
measure() {
  local bin=$morvel mod=$module start end cpu=- stat=()
  [[ $1 == base ]] && bin=$baseMorvel mod=$baseModule
  local modules=(-m "$mod")
  [[ $shape == coin ]] && modules+=(-m "$(dirname "$mod")/local.so")
  command -v perf >/dev/null && stat=(perf stat -x, -e task-clock -o "$scratch/cpu" --)
  start=$(date +%s%N)
  (cd "$2" && MVBENCH=MVBENCH "${stat[@]}" /usr/bin/time -f %M -o "$scratch/rss" "$bin" -d . "${modules[@]}" t \
    >/dev/null 2>"$scratch/err") || { cat "$scratch/err" >&2; echo "deployment of $2 by $bin failed" >&2; exit 1; }
  end=$(date +%s%N)
  ((${#stat[@]})) && cpu=$(awk -F, '/task-clock/ { printf "%d", $1 * 1000 }' "$scratch/cpu")
  echo "$(((end - start) / 1000)) $cpu $(tail -1 "$scratch/rss")"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-5s %-8s %11s %11s %11s %11s %11s %11s\n' build actions "wall (ms)" "us/action" "cpu (ms)" "cpu us/act" \
  "peak (MB)" "B/action"
declare -A wallPer cpuPer
for n in "${sizes[@]}"; do
  generate "$n" "$scratch/a$n"
  for b in "${builds[@]}"; do : >"$scratch/$b.walls"; : >"$scratch/$b.cpus"; : >"$scratch/$b.rsses"; done
  for ((r = 0; r < runs; r++)); do
    for b in "${builds[@]}"; do
      read -r wall cpu kb < <(measure "$b" "$scratch/a$n")
      echo "$wall" >>"$scratch/$b.walls"
      [[ $cpu == - ]] || echo "$cpu" >>"$scratch/$b.cpus"
      echo "$kb" >>"$scratch/$b.rsses"
    done
  done
  for b in "${builds[@]}"; do
    wall=$(median <"$scratch/$b.walls")
    cpu=-
    [[ -s $scratch/$b.cpus ]] && cpu=$(median <"$scratch/$b.cpus")
    kb=$(median <"$scratch/$b.rsses")
    wallPer[$b.$n]=$(awk -v t="$wall" -v n="$n" 'BEGIN { printf "%.4f", t / n }')
    [[ $cpu == - ]] || cpuPer[$b.$n]=$(awk -v t="$cpu" -v n="$n" 'BEGIN { printf "%.4f", t / n }')
    awk -v b="$b" -v n="$n" -v wall="$wall" -v cpu="$cpu" -v kb="$kb" 'BEGIN {
      c = cpu == "-" ? sprintf("%11s %11s", "-", "-") : sprintf("%11.1f %11.2f", cpu / 1000, cpu / n)
      printf "%-5s %-8d %11.1f %11.2f %s %11.1f %11.0f\n", b, n, wall / 1000, wall / n, c, kb / 1024, kb * 1024 / n }'
  done
  rm -rf "$scratch/a$n"
done
for b in "${builds[@]}"; do
  for kind in wall cpu; do
    declare -n per=${kind}Per
    if [[ -n ${per[$b.10000]:-} && -n ${per[$b.100000]:-} ]]; then
      awk -v a="${per[$b.10000]}" -v z="${per[$b.100000]}" -v what="$b, $kind" \
        'BEGIN { printf "t(100k)/t(10k), %s: %.2f\n", what, 10 * z / a }'
    fi
    unset -n per
  done
done
