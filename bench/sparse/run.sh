#!/usr/bin/env bash
# Sparse-file benchmark: files.copy of one large sparse file into a local Directory against
# rsync -aS, side by side.
#
# Usage: bench/sparse/run.sh BUILD_DIR [--quick]
#   BUILD_DIR  a release build; --quick: a 256 MB file instead of 10 GB (and 3 rounds, not 5)
# Env: SPARSE_WORK (default /var/tmp/morvel-sparse-bench: on the disk, not tmpfs).
#
# The source is one file of 10 GB that holds 12 KB of data (4 KB at its start, its middle and
# its end), the rest holes. Each round times, for each tool in turn (interleaved, so that they
# share the machine's state): the first copy into an empty directory, then the unchanged second
# copy. It prints the medians in seconds of the whole command (morvel's include start-up and
# reading the script), the peak resident memory of the process (for rsync, the largest of its
# processes), and the space the copy takes on the disk.
set -euo pipefail
# shellcheck source=bench/lib.sh
source "$(dirname "$0")/../lib.sh"
usage="bench/sparse/run.sh BUILD_DIR [--quick]"
bench_args "$usage" "$@"
((${#bench_rest[@]} == 0)) || bench_usage "$usage"
size=10G runs=5
((bench_quick)) && size=256M runs=3
command -v rsync >/dev/null || bench_skip sparse "rsync is not installed"
[[ -x /usr/bin/time ]] || bench_skip sparse "/usr/bin/time (which measures peak memory) is not installed"
morvel=$bench_build/driver/morvel
modules=$bench_build/modules
work=${SPARSE_WORK:-/var/tmp/morvel-sparse-bench}
mkdir -p "$work"
src=$work/src
rm -rf "$src" "$work"/dest-*
mkdir -p "$src"

# The file: holes throughout, then 4 KB of data at the start, the middle and the end.
truncate -s "$size" "$src/sparse"
bytes=$(stat -c %s "$src/sparse")
for at in 0 $((bytes / 2)) $((bytes - 4096)); do
  head -c 4096 /dev/urandom | dd of="$src/sparse" bs=4096 seek=$((at / 4096)) conv=notrunc status=none
done
allocated=$(($(stat -c %b "$src/sparse") * $(stat -c %B "$src/sparse") / 1024))
if [ "$allocated" -gt 1024 ]; then
  bench_skip sparse "$work keeps no holes ($allocated KB allocated); set SPARSE_WORK"
fi

mkdir -p "$work/scripts"
cat >"$work/scripts/pour.mrvl" <<MRVL
  target pour
    ensure Directory "dest" => dir
      path <- "$work/dest-morvel"
      @teardown preserve
    files.dir "$src" => src
    files.copy src dir
MRVL

# measure CMD...: "SECONDS PEAK_KB" of the command, which must succeed.
measure() {
  local start end
  start=$(date +%s.%N)
  /usr/bin/time -f '%M' -o "$work/last.time" "$@" >/dev/null 2>"$work/last.err" || {
    echo "failed: $*" >&2
    cat "$work/last.err" >&2
    exit 1
  }
  end=$(date +%s.%N)
  echo "$(awk -v a="$start" -v b="$end" 'BEGIN {printf "%.6f", b - a}') $(cat "$work/last.time")"
}
pour=("$morvel" -d "$work/scripts" -m "$modules/ostrel.so" -m "$modules/local.so" pour)
rsync_s=(rsync -aS "$src/" "$work/dest-rsync/")
median() { sort -g | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

declare -A secs=() peak=()
for round in $(seq "$runs"); do
  for tool in morvel rsync; do
    rm -rf "$work/dest-$tool"
    sync
    for run in first unchanged; do
      case $tool in
        morvel) read -r s m < <(measure "${pour[@]}") ;;
        rsync) read -r s m < <(measure "${rsync_s[@]}") ;;
      esac
      secs[$tool-$run]+="$s "
      peak[$tool-$run]+="$m "
    done
    cmp "$src/sparse" "$work/dest-$tool/sparse" || { echo "bench/sparse: $tool copied other bytes" >&2; exit 1; }
  done
done

on_disk() { echo $(($(stat -c %b "$1") * $(stat -c %B "$1") / 1024)); }
echo "source: $(numfmt --to=iec "$bytes") file, 12 KB of data, $allocated KB on the disk; medians of $runs rounds"
printf '| run | morvel | rsync -aS | morvel / rsync | morvel peak RSS | rsync peak RSS |\n|---|---|---|---|---|---|\n'
for run in first unchanged; do
  ms=$(tr ' ' '\n' <<<"${secs[morvel-$run]}" | grep . | median)
  rs=$(tr ' ' '\n' <<<"${secs[rsync-$run]}" | grep . | median)
  mm=$(tr ' ' '\n' <<<"${peak[morvel-$run]}" | grep . | sort -g | tail -1)
  rm_=$(tr ' ' '\n' <<<"${peak[rsync-$run]}" | grep . | sort -g | tail -1)
  ratio=$(awk -v m="$ms" -v r="$rs" 'BEGIN {printf (r > 0 ? "%.3fx" : "-"), (r > 0 ? m / r : 0)}')
  printf '| %s | %.3f s | %.3f s | %s | %d MB | %d MB |\n' "$run" "$ms" "$rs" "$ratio" $((mm / 1024)) $((rm_ / 1024))
  bench_ratio sparse "$(numfmt --to=iec "$bytes") sparse file, $run" "$ms" "rsync -aS" "$rs"
  bench_note sparse "$(numfmt --to=iec "$bytes") sparse file, $run: peak memory morvel $((mm / 1024)) MB, rsync -aS $((rm_ / 1024)) MB"
done
echo "on the disk after the copy: morvel $(on_disk "$work/dest-morvel/sparse") KB, rsync -aS $(on_disk "$work/dest-rsync/sparse") KB"
