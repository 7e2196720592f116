#!/usr/bin/env bash
# Two builds (and rsync -a) poured side by side, in a random order each round, for figures that
# move less with the machine's load than one build's run after another's.
#
# Usage: bench/pour/interleaved.sh BEFORE_BUILD AFTER_BUILD [first|unchanged] [ROUNDS]
#   a build is a release build folder (driver/morvel, modules/*.so); default: unchanged, 30 rounds
# Env: POUR_WORK (default /var/tmp/morvel-pour-bench), POUR_TREE (small or large, default large),
# AFTER_ENV (environment for the after build, e.g. MORVEL_LOCAL_COMPARE=serial).
# "first" removes the destination and syncs before every pour; "unchanged" pours it again.
# Prints the median and mean wall-clock milliseconds of each.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
before=$(cd "$1" && pwd)
after=$(cd "$2" && pwd)
run=${3:-unchanged}
rounds=${4:-30}
work=${POUR_WORK:-/var/tmp/morvel-pour-bench}
tree=${POUR_TREE:-large}
case $tree in small) args="2000 120 10 1" ;; *) args="5000 300 23 2" ;; esac
src=$work/src-$tree
mkdir -p "$work/scripts-interleaved"
# shellcheck disable=SC2086
[ -d "$src" ] || python3 "$here/gentree.py" "$src" $args
cat >"$work/scripts-interleaved/pour.mrvl" <<MRVL
  target pour
    ensure Directory "dest" => dir
      path <- "$work/dest-interleaved"
      @teardown preserve
    files.dir "$src" => src
    files.copy src dir
MRVL
pour() { env ${3:-} "$1/driver/morvel" -d "$work/scripts-interleaved" -m "$1/modules/ostrel.so" -m "$1/modules/local.so" pour; }
rsync_a() { rsync -a "$src/" "$work/dest-interleaved-rsync/"; }
pour "$after" >/dev/null 2>&1 && rsync_a
for _ in $(seq "$rounds"); do
  for v in $(printf 'before\nafter\nrsync\n' | shuf); do
    if [ "$run" = first ]; then
      rm -rf "$work/dest-interleaved" "$work/dest-interleaved-rsync"
      sync
    fi
    start=$(date +%s%N)
    case $v in
      before) pour "$before" >/dev/null 2>&1 ;;
      after) pour "$after" "${AFTER_ENV:-}" >/dev/null 2>&1 ;;
      rsync) rsync_a ;;
    esac
    echo "$v $(( ($(date +%s%N) - start) / 1000 ))"
  done
done | python3 -c '
import statistics, sys
times = {}
for line in sys.stdin:
    name, us = line.split()
    times.setdefault(name, []).append(int(us) / 1000)
for name in ("before", "after", "rsync"):
    t = times[name]
    print(f"{name}: median {statistics.median(t):.1f} ms, mean {statistics.mean(t):.1f} ms, {len(t)} runs")'
