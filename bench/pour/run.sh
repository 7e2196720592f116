#!/usr/bin/env bash
# Pour benchmark: files.copy into a local Directory against rsync -a and cp -a, side by side.
#
# Usage: bench/pour/run.sh BUILD_DIR [--quick] [--runs R]
#   BUILD_DIR  a build (driver/morvel, modules/*.so); R runs per figure (default 5, --quick 3)
# Env: POUR_WORK (default /var/tmp/morvel-pour-bench: on the disk, not tmpfs), POUR_TREES
# ("small large" by default: 2,000 files / 42 MB / 120 folders and 5,000 files / 99 MB / 300
# folders; --quick: "tiny", 300 files / 3 MB / 20 folders).
#
# For each tree and each tool it times, as the median of RUNS: the first copy into an empty
# directory, the unchanged second copy, and a copy after 1% of the files changed (same size, new
# content and time). The tools run interleaved in the same loop, so they share the machine's
# state. Times are wall-clock seconds of the whole command (morvel's include start-up and
# reading the script).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/../lib.sh"
usage="bench/pour/run.sh BUILD_DIR [--quick] [--runs R]"
bench_args "$usage" "$@"
set -- "${bench_rest[@]}"
runs=5 trees="small large"
((bench_quick)) && runs=3 trees=tiny
case "${1:-}" in
"") ;;
--runs) [[ $# == 2 && $2 =~ ^[1-9][0-9]*$ ]] || bench_usage "$usage"; runs=$2 ;;
*) bench_usage "$usage" ;;
esac
command -v rsync >/dev/null || bench_skip pour "rsync is not installed"
command -v python3 >/dev/null || bench_skip pour "python3 (which generates the trees) is not installed"
work=${POUR_WORK:-/var/tmp/morvel-pour-bench}
morvel=$bench_build/driver/morvel
modules=$bench_build/modules
mkdir -p "$work"

tree_args() {
  case $1 in
    tiny) echo "300 20 0 3" ;;
    small) echo "2000 120 10 1" ;;
    large) echo "5000 300 23 2" ;;
  esac
}

now() { date +%s%N; }
# timeit CMD...: seconds the command took (it must succeed).
timeit() {
  local start end
  start=$(now)
  "$@" >/dev/null 2>"$work/last.err" || {
    echo "failed: $*" >&2
    cat "$work/last.err" >&2
    exit 1
  }
  end=$(now)
  awk -v a="$end" -v b="$start" 'BEGIN { printf "%.6f", (a - b) / 1e9 }'
}
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

# script_for SRC DEST: the script that pours SRC into DEST, written before anything is timed.
script_for() {
  mkdir -p "$work/scripts-$(basename "$2")"
  cat >"$work/scripts-$(basename "$2")/pour.mrvl" <<MRVL
  target pour
    ensure Directory "dest" => dir
      path <- "$2"
      @teardown preserve
    files.dir "$1" => src
    files.copy src dir
MRVL
}
pour() { "$morvel" -d "$work/scripts-$(basename "$2")" -m "$modules/ostrel.so" -m "$modules/local.so" pour; }
rsync_a() { rsync -a "$1/" "$2/"; }
cp_a() { mkdir -p "$2" && cp -a "$1/." "$2/"; }

# change_one_percent SRC ROUND: rewrites every hundredth file (same size, new bytes).
change_one_percent() {
  find "$1" -type f | sort | awk -v r="$2" 'NR % 100 == (r % 100)' | while read -r f; do
    size=$(stat -c %s "$f")
    head -c "$size" /dev/urandom >"$f"
  done
}

printf '| tree | run | morvel | rsync -a | cp -a | morvel / rsync | morvel / cp |\n|---|---|---|---|---|---|---|\n'
for tree in ${POUR_TREES:-$trees}; do
  [[ -n $(tree_args "$tree") ]] || { echo "unknown tree $tree in POUR_TREES (tiny, small or large)" >&2; exit 1; }
  src=$work/src-$tree
  if [ ! -d "$src" ]; then
    # shellcheck disable=SC2046
    python3 "$here/gentree.py" "$src" $(tree_args "$tree")
  fi
  label="$tree: $(find "$src" -type f | wc -l) files, $(du -sm --apparent-size "$src" | cut -f1) MB"
  declare -A times=()
  for tool in morvel rsync cp; do times[$tool-first]="" times[$tool-unchanged]="" times[$tool-changed]=""; done
  script_for "$src" "$work/dest-morvel"
  for round in $(seq "$runs"); do
    for tool in morvel rsync cp; do
      dest=$work/dest-$tool
      rm -rf "$dest"
      sync
      case $tool in morvel) cmd=pour ;; rsync) cmd=rsync_a ;; cp) cmd=cp_a ;; esac
      times[$tool-first]+="$(timeit $cmd "$src" "$dest") "
      times[$tool-unchanged]+="$(timeit $cmd "$src" "$dest") "
    done
    change_one_percent "$src" "$round"
    for tool in morvel rsync cp; do
      case $tool in morvel) cmd=pour ;; rsync) cmd=rsync_a ;; cp) cmd=cp_a ;; esac
      times[$tool-changed]+="$(timeit $cmd "$src" "$work/dest-$tool") "
    done
  done
  for run in first unchanged changed; do
    m=$(tr ' ' '\n' <<<"${times[morvel-$run]}" | grep . | median)
    r=$(tr ' ' '\n' <<<"${times[rsync-$run]}" | grep . | median)
    c=$(tr ' ' '\n' <<<"${times[cp-$run]}" | grep . | median)
    name=$run
    [ "$run" = changed ] && name="1% changed"
    printf '| %s | %s | %.3f s | %.3f s | %.3f s | %.2fx | %.2fx |\n' "$label" "$name" "$m" "$r" "$c" \
      "$(awk -v a="$m" -v b="$r" 'BEGIN { print a / b }')" "$(awk -v a="$m" -v b="$c" 'BEGIN { print a / b }')"
    bench_ratio pour "$tree pour, $name" "$m" "rsync -a" "$r"
  done
  unset times
done
