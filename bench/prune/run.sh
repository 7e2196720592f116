#!/usr/bin/env bash
# Prune benchmark: files.copy into a local Directory with `prune <- true` against
# `rsync -a --delete`, side by side.
#
# Usage: bench/prune/run.sh BUILD_DIR [--quick] [--runs R]
#   BUILD_DIR  a build (driver/morvel, modules/*.so); R runs per figure (default 5, --quick 3)
# Env: PRUNE_WORK (default /var/tmp/morvel-prune-bench: on the disk, not tmpfs; with bench/run.sh
# --work, beside the pour part's folder).
#
# The source is a tree of 10,000 files of 1-20 KB in 200 folders (--quick: 1,000 in 40); the
# destination holds, before each first run, 1,000 files the source does not have (--quick: 100):
# half in the source's own folders, half in 50 folders of their own. For each tool in turn
# (interleaved, so they share the machine's state) a round times: the first run (everything
# written, the extraneous files removed), the unchanged rerun, and a run over the deployed
# tree after the extraneous files came back (only the prune has work). Medians of wall-clock
# seconds of the whole command (morvel's include start-up and reading the script).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
# shellcheck source=bench/lib.sh
. "$here/../lib.sh"
usage="bench/prune/run.sh BUILD_DIR [--quick] [--runs R]"
bench_args "$usage" "$@"
set -- "${bench_rest[@]}"
runs=5 files=10000 folders=200 extra=1000
((bench_quick)) && runs=3 files=1000 folders=40 extra=100
case "${1:-}" in
"") ;;
--runs) [[ $# == 2 && $2 =~ ^[1-9][0-9]*$ ]] || bench_usage "$usage"; runs=$2 ;;
*) bench_usage "$usage" ;;
esac
command -v rsync >/dev/null || bench_skip prune "rsync is not installed"
command -v python3 >/dev/null || bench_skip prune "python3 (which generates the trees) is not installed"
work=${PRUNE_WORK:-${POUR_WORK:+$POUR_WORK-prune}}
work=${work:-/var/tmp/morvel-prune-bench}
morvel=$bench_build/driver/morvel
modules=$bench_build/modules
mkdir -p "$work"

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

src=$work/src-$files
[ -d "$src" ] || python3 "$here/../pour/gentree.py" "$src" "$files" "$folders" 0 7
# The extraneous files, made into DEST: half in the source's folders, half in folders of their own.
extraneous() {
  python3 - "$src" "$1" "$extra" <<'PY'
import os, sys
src, dest, extra = sys.argv[1], sys.argv[2], int(sys.argv[3])
places = sorted(d for d, _, _ in os.walk(src))
places = [os.path.relpath(p, src) for p in places]
for i in range(extra):
    place = places[i % len(places)] if i % 2 == 0 else "gone%02d/g%d" % (i % 50, i % 3)
    os.makedirs(os.path.join(dest, place), exist_ok=True)
    with open(os.path.join(dest, place, "stale%05d.dat" % i), "wb") as out:
        out.write(b"x" * (1024 + i))
PY
}

mkdir -p "$work/scripts"
cat >"$work/scripts/prune.mrvl" <<MRVL
  target prune
    ensure Directory "dest" => dir
      path <- "$work/dest-morvel"
      prune <- true
      @teardown preserve
    files.dir "$src" => src
    files.copy src dir
MRVL
morvel_prune() { "$morvel" -d "$work/scripts" -m "$modules/ostrel.so" -m "$modules/local.so" prune; }
rsync_delete() { rsync -a --delete "$src/" "$work/dest-rsync/"; }

declare -A times=()
for round in $(seq "$runs"); do
  for tool in morvel rsync; do
    dest=$work/dest-$tool
    rm -rf "$dest"
    extraneous "$dest"
    sync
    case $tool in morvel) cmd=morvel_prune ;; rsync) cmd=rsync_delete ;; esac
    times[$tool-first]+="$(timeit $cmd) "
    times[$tool-unchanged]+="$(timeit $cmd) "
    extraneous "$dest"
    sync
    times[$tool-extraneous]+="$(timeit $cmd) "
  done
done
# Both ended with the same tree: the source, nothing more.
diff -r "$src" "$work/dest-morvel" >/dev/null && diff -r "$src" "$work/dest-rsync" >/dev/null ||
  { echo "prune: the trees differ from the source after the runs" >&2; exit 1; }

label="$files files, $extra extraneous"
printf '| tree | run | morvel (prune) | rsync -a --delete | morvel / rsync |\n|---|---|---|---|---|\n'
for run in first unchanged extraneous; do
  m=$(tr ' ' '\n' <<<"${times[morvel-$run]}" | grep . | median)
  r=$(tr ' ' '\n' <<<"${times[rsync-$run]}" | grep . | median)
  name=$run
  [ "$run" = extraneous ] && name="$extra extraneous again"
  printf '| %s | %s | %.3f s | %.3f s | %.2fx |\n' "$label" "$name" "$m" "$r" "$(awk -v a="$m" -v b="$r" 'BEGIN { print a / b }')"
  bench_ratio prune "$files files, $name" "$m" "rsync -a --delete" "$r"
done
