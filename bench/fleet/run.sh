#!/usr/bin/env bash
# The fleet deployment against plain rsync, on throw-away sshd hosts of this machine.
#
#   bench/fleet/run.sh BUILD_DIR [--quick] [--repeats R]
#
# Needs root, mount and PID namespaces, /usr/sbin/sshd, ssh and rsync; where one is missing it
# says so in one line and ends (exit 0). For 1, 3 and 10 hosts (--quick: 1 and 3) it times, as
# the median of R runs each (default 5, --quick 1):
#   first      morvel deploys the example site into an empty root on every host
#   unchanged  the same deployment again (nothing to send)
#   one-file   one file of the content changed
# and the same three steps with `rsync -a -e ssh` of the same tree to the same hosts, each with
# its own connection, as a script without morvel would do: once started to all hosts at once
# (the time until the last one ends) and once one host after the other (rsync's total over the
# hosts). morvel works on every host at once (its default bound: every machine of a group, up to
# 32). bench/fleet/goals.sh measures a larger tree against rsync to every machine at once.
set -euo pipefail
shopt -s inherit_errexit  # a failed deployment inside $(timed ...) ends the benchmark
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=bench/lib.sh
. "$here/../lib.sh"
usage="bench/fleet/run.sh BUILD_DIR [--quick] [--repeats R]"
bench_args "$usage" "$@"
set -- "${bench_rest[@]}"
build=$bench_build
repeats=5 sizes="1 3 10"
((bench_quick)) && repeats=1 sizes="1 3"
case "${1:-}" in
"") ;;
--repeats) [[ $# == 2 && $2 =~ ^[1-9][0-9]*$ ]] || bench_usage "$usage"; repeats=$2 ;;
*) bench_usage "$usage" ;;
esac
morvel=$build/driver/morvel
[[ $(id -u) == 0 ]] || bench_skip fleet "starting sshd hosts in namespaces needs root"
[[ -x /usr/sbin/sshd ]] || bench_skip fleet "/usr/sbin/sshd is not installed (apt-get install openssh-server)"
command -v ssh >/dev/null || bench_skip fleet "ssh is not installed (apt-get install openssh-client)"
command -v rsync >/dev/null || bench_skip fleet "rsync is not installed"
unshare --mount --pid --fork true 2>/dev/null || bench_skip fleet "no mount and PID namespaces here (unshare failed)"
maxhosts=${sizes##* }
hostsdir=$(mktemp -d /tmp/morvel-fleet-bench.XXXXXX)
rmdir "$hostsdir"
work=$(mktemp -d)
cleanup() { "$repo/examples/fleet/hosts.sh" stop "$hostsdir" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
"$repo/examples/fleet/hosts.sh" start "$maxhosts" "$hostsdir" >/dev/null
# shellcheck disable=SC1090
. <(grep -E '^[A-Z_]+=' "$hostsdir/hosts.envs" | sed 's/^/export /; s/=\(.*\)$/="\1"/')
read -r -a all <<<"$FLEET_ADDRESSES"
cp -r "$repo/examples/site/content" "$work/content"
ssh_opts=(-o BatchMode=yes -o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$FLEET_KNOWN_HOSTS"
          -i "$FLEET_KEY" -o IdentitiesOnly=yes -p "$FLEET_PORT" -l root)

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.3f", m}'; }

# On every host of the first N: empty the roots.
clear_roots() {
  local n=$1 a
  for a in "${all[@]:0:$n}"; do ssh "${ssh_opts[@]}" "$a" "rm -rf '$SITE_ROOT' '$SITE_ROOT-rsync' '$SITE_ROOT-each'" ; done
}

deploy() {  # deploy N: morvel to the first N hosts
  local n=$1 list
  list=$(IFS=,; echo "${all[*]:0:$n}")
  sed -i "s/^FLEET_ADDRESSES=.*/FLEET_ADDRESSES=$list/" "$hostsdir/hosts.envs"
  (cd "$work" && PWD=$work "$morvel" -d "$repo/examples/fleet/scripts" -d "$hostsdir" -e hosts \
     -m "$build/modules/ostrel.so" -m "$build/modules/local.so" fleet >"$work/out" 2>&1) ||
    { echo "morvel failed:" >&2; cat "$work/out" >&2; exit 1; }
}

rsync_each() {  # rsync_each N: rsync -a -e ssh to the first N hosts, one after the other
  local n=$1 a
  for a in "${all[@]:0:$n}"; do
    rsync -a -e "ssh ${ssh_opts[*]}" "$work/content/" "$a:$SITE_ROOT-each/"
  done
}

rsync_all() {  # rsync_all N: rsync -a -e ssh started to the first N hosts at once
  local n=$1 a pids=() pid failed=0
  for a in "${all[@]:0:$n}"; do
    rsync -a -e "ssh ${ssh_opts[*]}" "$work/content/" "$a:$SITE_ROOT-rsync/" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
  ((failed == 0)) || { echo "rsync to the hosts failed" >&2; exit 1; }
}

timed() { local t0; t0=$(now); "$@"; awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.4f", a - b }'; }

printf '%-6s %-10s %10s %12s %12s %9s %9s\n' hosts step morvel "rsync, all" "rsync, each" "x all" "x each"
for n in $sizes; do
  declare -A m=() r=() e=()
  for step in first unchanged one-file; do m[$step]=""; r[$step]=""; e[$step]=""; done
  for _ in $(seq "$repeats"); do
    clear_roots "$n"
    cp "$repo/examples/site/content/index.html" "$work/content/index.html"
    m[first]+="$(timed deploy "$n") "
    r[first]+="$(timed rsync_all "$n") "
    e[first]+="$(timed rsync_each "$n") "
    m[unchanged]+="$(timed deploy "$n") "
    r[unchanged]+="$(timed rsync_all "$n") "
    e[unchanged]+="$(timed rsync_each "$n") "
    echo "<!-- changed $(now) -->" >>"$work/content/index.html"
    m[one-file]+="$(timed deploy "$n") "
    r[one-file]+="$(timed rsync_all "$n") "
    e[one-file]+="$(timed rsync_each "$n") "
  done
  for step in first unchanged one-file; do
    mt=$(tr ' ' '\n' <<<"${m[$step]}" | grep . | median)
    rt=$(tr ' ' '\n' <<<"${r[$step]}" | grep . | median)
    et=$(tr ' ' '\n' <<<"${e[$step]}" | grep . | median)
    printf '%-6s %-10s %9ss %11ss %11ss %8.2fx %8.2fx\n' "$n" "$step" "$mt" "$rt" "$et" \
      "$(awk -v a="$mt" -v b="$rt" 'BEGIN { print a / b }')" "$(awk -v a="$mt" -v b="$et" 'BEGIN { print a / b }')"
    bench_ratio fleet "$n host$( ((n == 1)) || echo s), $step" "$mt" "rsync to all at once" "$rt"
  done
  unset m r e
done
