#!/usr/bin/env bash
# Pour benchmark: files.copy into a local Directory against rsync -a and cp -a, side by side.
#
# Usage: bench/pour/run.sh [BUILD_DIR] [RUNS]
#   BUILD_DIR  a release build (default build/release); RUNS per figure (default 5)
# Env: POUR_WORK (default /var/tmp/morvel-pour-bench: on the disk, not tmpfs), POUR_TREES
# ("small large" by default: 2,000 files / 42 MB / 120 folders and 5,000 files / 99 MB / 300
# folders).
#
# For each tree and each tool it times, as the median of RUNS: the first copy into an empty
# directory, the unchanged second copy, and a copy after 1% of the files changed (same size, new
# content and time). The tools run interleaved in the same loop, so they share the machine's
# state. Times are wall-clock seconds of the whole command (morvel's include start-up and
# reading the script).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../../build/release}" && pwd)
runs=${2:-5}
work=${POUR_WORK:-/var/tmp/morvel-pour-bench}
morvel=$build/driver/morvel
modules=$build/modules
mkdir -p "$work"

tree_args() {
  case $1 in
    small) echo "2000 120 10 1" ;;
    large) echo "5000 300 23 2" ;;
  esac
}

now() { date +%s.%N; }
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
  echo "$end - $start" | bc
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
for tree in ${POUR_TREES:-small large}; do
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
      "$(echo "$m / $r" | bc -l)" "$(echo "$m / $c" | bc -l)"
  done
  unset times
done
