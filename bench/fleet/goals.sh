#!/usr/bin/env bash
# A fleet run against plain rsync started to every machine at once, side by side in one run.
#
#   bench/fleet/goals.sh BUILD_DIR [--quick] [--before BUILD_DIR] [--rounds R] [--parallel N]
#                        [--size MACHINES:FILES:BYTES]...
#
# Needs root, mount and PID namespaces, /usr/sbin/sshd, ssh and rsync (where one is missing it
# says so in one line and ends, exit 0). Throw-away sshd hosts on this machine
# (examples/fleet/hosts.sh), each with its own tmpfs. For each size below, every round does, in
# a random order of the tools each time (interleaved), then the medians over the rounds:
#   first      the tree into an empty root of every machine
#   unchanged  the same again (morvel also with --check, which the unchanged run is its peer of)
#   1%         1% of the files changed on this machine, then the same again
# The tools: morvel (a Host, a Directory and files.copy of the tree: bench/fleet/scripts),
# the --before build when given (the same script), and rsync to every machine at once, each with
# its own ssh connection: `rsync -a` for the first copy, `rsync -a -c` after it (the same content
# comparison morvel makes). The sizes: 3 and 10 machines with 2,000 files of 50 KB (100 MB), 30
# machines with 500 files of 20 KB; --quick: 3 machines and 200 files, 1 round. morvel's peak
# resident memory (/usr/bin/time %M, in KB) is printed for each size. --parallel N passes
# --parallel N to morvel (the default bound otherwise); --size measures that size instead of the
# above (each --size adds one: MACHINES machines, FILES files of BYTES bytes).
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=bench/lib.sh
. "$here/../lib.sh"
usage="bench/fleet/goals.sh BUILD_DIR [--quick] [--before BUILD_DIR] [--rounds R] [--parallel N] [--size M:F:B]..."
bench_args "$usage" "$@"
set -- "${bench_rest[@]}"
after=$bench_build before="" rounds=5 parallel=()
sizes=("3 2000 51200" "10 2000 51200" "30 500 20480")
((bench_quick)) && rounds=1 sizes=("3 200 51200")
chosen=()
while (($#)); do
  case $1 in
  --size) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*:[1-9][0-9]*:[1-9][0-9]*$ ]] || bench_usage "$usage"; chosen+=("${2//:/ }"); shift 2 ;;
  --before) [[ $# -ge 2 && -x $2/driver/morvel ]] || bench_usage "$usage"; before=$(cd "$2" && pwd); shift 2 ;;
  --rounds) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || bench_usage "$usage"; rounds=$2; shift 2 ;;
  --parallel) [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || bench_usage "$usage"; parallel=(--parallel "$2"); shift 2 ;;
  *) bench_usage "$usage" ;;
  esac
done
((${#chosen[@]})) && sizes=("${chosen[@]}")
[[ $(id -u) == 0 ]] || bench_skip fleet "starting sshd hosts in namespaces needs root"
[[ -x /usr/sbin/sshd ]] || bench_skip fleet "/usr/sbin/sshd is not installed (apt-get install openssh-server)"
command -v ssh >/dev/null || bench_skip fleet "ssh is not installed (apt-get install openssh-client)"
command -v rsync >/dev/null || bench_skip fleet "rsync is not installed"
[[ -x /usr/bin/time ]] || bench_skip fleet "/usr/bin/time is not installed (apt-get install time)"
unshare --mount --pid --fork true 2>/dev/null || bench_skip fleet "no mount and PID namespaces here (unshare failed)"

maxhosts=0
for s in "${sizes[@]}"; do read -r n _ <<<"$s"; ((n > maxhosts)) && maxhosts=$n; done
hostsdir=$(mktemp -d /tmp/morvel-fleet-goals.XXXXXX)
rmdir "$hostsdir"
work=$(mktemp -d /var/tmp/morvel-fleet-goals-work.XXXXXX)
cleanup() { "$repo/examples/fleet/hosts.sh" stop "$hostsdir" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
"$repo/examples/fleet/hosts.sh" start "$maxhosts" "$hostsdir" >/dev/null
# shellcheck disable=SC1090
. <(grep -E '^[A-Z_]+=' "$hostsdir/hosts.envs" | sed 's/^/export /; s/=\(.*\)$/="\1"/')
read -r -a all <<<"$FLEET_ADDRESSES"
ssh_opts=(-o BatchMode=yes -o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$FLEET_KNOWN_HOSTS"
          -i "$FLEET_KEY" -o IdentitiesOnly=yes -p "$FLEET_PORT" -l root)
base=$hostsdir/root

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }
# elapsed T0: the seconds since T0
elapsed() { awk -v a="$(now)" -v b="$1" 'BEGIN { printf "%.4f", a - b }'; }

# make_tree FILES SIZE: the source tree, in folders of 100 files of SIZE random bytes.
make_tree() {
  local files=$1 size=$2 i
  rm -rf "$work/tree"
  for ((i = 0; i < files; i++)); do
    ((i % 100 == 0)) && mkdir -p "$work/tree/d$((i / 100))"
    head -c "$size" /dev/urandom >"$work/tree/d$((i / 100))/f$i.bin"
  done
}

# change_one_percent FILES: rewrites 1% of the files (at least one).
change_one_percent() {
  local files=$1 step i
  step=100
  ((files < 100)) && step=$files
  for ((i = 0; i < files; i += step)); do echo "changed $(now)" >>"$work/tree/d$((i / 100))/f$i.bin"; done
}

# On every one of the first N machines, empties the root of each tool.
clear_roots() {
  local n=$1 a pids=()
  for a in "${all[@]:0:$n}"; do
    ssh "${ssh_opts[@]}" "$a" "rm -rf '$base'/morvel '$base'/before '$base'/rsync" &
    pids+=($!)
  done
  wait "${pids[@]}"
}

# morvel_run BUILD NAME N [OPTIONS...]: morvel of BUILD into the root NAME of the first N machines.
morvel_run() {
  local build=$1 name=$2 n=$3 list
  shift 3
  list=$(IFS=,; echo "${all[*]:0:$n}")
  cat >"$work/$name.envs" <<ENVS
FLEET_ADDRESSES=$list
FLEET_PORT=$FLEET_PORT
FLEET_KEY=$FLEET_KEY
FLEET_KNOWN_HOSTS=$FLEET_KNOWN_HOSTS
TREE_ROOT=$base/$name
TREE_BASE=$work
ENVS
  local status=0
  /usr/bin/time -f %M -o "$work/$name.rss" "$build/driver/morvel" -d "$here/scripts" -d "$work" -e "$name" \
    -m "$build/modules/ostrel.so" -m "$build/modules/local.so" "${parallel[@]}" "$@" tree >"$work/out" 2>&1 ||
    status=$?
  # --check answers 3 when something would change; every other status but 0 is a failure.
  ((status == 0)) || { echo "morvel ($build) failed with $status:" >&2; tail -20 "$work/out" >&2; exit 1; }
}

# rsync_all N OPTIONS...: rsync to the first N machines at once, each with its own connection.
rsync_all() {
  local n=$1 a pids=() pid failed=0
  shift
  for a in "${all[@]:0:$n}"; do
    rsync "$@" -e "ssh ${ssh_opts[*]}" "$work/tree/" "$a:$base/rsync/" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  ((failed == 0)) || { echo "rsync to the machines failed" >&2; exit 1; }
}

# run TOOL STEP N: one timed run, its seconds appended to the results of TOOL and STEP.
declare -A results=() rss=()
run() {
  local tool=$1 step=$2 n=$3 t0
  t0=$(now)
  case $tool:$step in
  rsync:first) rsync_all "$n" -a ;;
  rsync:*) rsync_all "$n" -a -c ;;
  morvel:check) morvel_run "$after" morvel "$n" --check ;;
  morvel:*) morvel_run "$after" morvel "$n" ;;
  before:check) morvel_run "$before" before "$n" --check ;;
  before:*) morvel_run "$before" before "$n" ;;
  esac
  results[$tool:$step]+="$(elapsed "$t0") "
  case $tool in morvel | before) rss[$tool]+="$(cat "$work/$tool.rss") " ;; esac
}

tools=(morvel rsync)
[[ -n $before ]] && tools+=(before)
shuffled() { printf '%s\n' "$@" | shuf; }

printf '%-7s %-6s %-10s %10s %10s %10s %8s %8s\n' machines files step morvel before rsync "x rsync" "x before"
for size in "${sizes[@]}"; do
  read -r n files bytes <<<"$size"
  make_tree "$files" "$bytes"
  results=() rss=()
  for _ in $(seq "$rounds"); do
    clear_roots "$n"
    for t in $(shuffled "${tools[@]}"); do run "$t" first "$n"; done
    for t in $(shuffled "${tools[@]}"); do run "$t" unchanged "$n"; done
    for t in $(shuffled morvel ${before:+before}); do run "$t" check "$n"; done
    change_one_percent "$files"
    for t in $(shuffled "${tools[@]}"); do run "$t" 1% "$n"; done
  done
  for step in first unchanged 1% check; do
    m=$(tr ' ' '\n' <<<"${results[morvel:$step]}" | grep . | median)
    b=-
    [[ -n $before ]] && b=$(tr ' ' '\n' <<<"${results[before:$step]}" | grep . | median)
    if [[ $step == check ]]; then
      # Its peer is morvel's own unchanged run.
      r=$(tr ' ' '\n' <<<"${results[morvel:unchanged]}" | grep . | median)
    else
      r=$(tr ' ' '\n' <<<"${results[rsync:$step]}" | grep . | median)
    fi
    vs_before=-
    [[ $b == - ]] || vs_before=$(awk -v a="$m" -v b="$b" 'BEGIN { printf "%.2fx", a / b }')
    printf '%-7s %-6s %-10s %9ss %9ss %9ss %7.2fx %8s\n' "$n" "$files" "$step" "$m" "$b" "$r" \
      "$(awk -v a="$m" -v b="$r" 'BEGIN { print a / b }')" "$vs_before"
    peer="rsync -a -c to all at once"
    [[ $step == first ]] && peer="rsync -a to all at once"
    [[ $step == check ]] && peer="the unchanged run"
    bench_ratio fleet "$n machines, $files files, $step" "$m" "$peer" "$r"
  done
  peak=$(tr ' ' '\n' <<<"${rss[morvel]}" | grep . | sort -n | tail -1)
  line="$n machines: morvel's peak resident memory ${peak} KB ($(awk -v p="$peak" -v n="$n" 'BEGIN { printf "%.2f", p / 1024 / n }') MB a machine)"
  if [[ -n $before ]]; then
    peakb=$(tr ' ' '\n' <<<"${rss[before]}" | grep . | sort -n | tail -1)
    line+=", before ${peakb} KB"
  fi
  echo "$line"
  bench_note fleet "$line"
done
