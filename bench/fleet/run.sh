#!/usr/bin/env bash
# The fleet deployment against plain rsync, on throw-away sshd hosts of this machine.
#
#   bench/fleet/run.sh [BUILD_DIR] [REPEATS]     (needs root; default build/release, 5 repeats)
#
# For 1, 3 and 10 hosts it times, as the median of REPEATS runs each:
#   first      morvel deploys the example site into an empty root on every host
#   unchanged  the same deployment again (nothing to send)
#   one-file   one file of the content changed
# and the same three steps with `rsync -a -e ssh` of the same tree to the same hosts, one host
# after the other (rsync's total over the hosts), each with its own connection, as a script
# without morvel would do. morvel works on at most --parallel hosts at once (default 4).
set -euo pipefail
shopt -s inherit_errexit  # a failed deployment inside $(timed ...) ends the benchmark
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=$(cd "${1:-$repo/build/release}" && pwd)
repeats=${2:-5}
morvel=$build/driver/morvel
[ -x "$morvel" ] || { echo "no $morvel: build it first (cmake --preset release && cmake --build --preset release)" >&2; exit 1; }
hostsdir=$(mktemp -d /tmp/morvel-fleet-bench.XXXXXX)
rmdir "$hostsdir"
work=$(mktemp -d)
cleanup() { "$repo/examples/fleet/hosts.sh" stop "$hostsdir" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT
"$repo/examples/fleet/hosts.sh" start 10 "$hostsdir" >/dev/null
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
  for a in "${all[@]:0:$n}"; do ssh "${ssh_opts[@]}" "$a" "rm -rf '$SITE_ROOT' '$SITE_ROOT-rsync'" ; done
}

deploy() {  # deploy N: morvel to the first N hosts
  local n=$1 list
  list=$(IFS=,; echo "${all[*]:0:$n}")
  sed -i "s/^FLEET_ADDRESSES=.*/FLEET_ADDRESSES=$list/" "$hostsdir/hosts.envs"
  (cd "$work" && PWD=$work "$morvel" -d "$repo/examples/fleet/scripts" -d "$hostsdir" -e hosts \
     -m "$build/modules/ostrel.so" -m "$build/modules/local.so" fleet >"$work/out" 2>&1) ||
    { echo "morvel failed:" >&2; cat "$work/out" >&2; exit 1; }
}

plain_rsync() {  # plain_rsync N: rsync -a -e ssh to the first N hosts, one after the other
  local n=$1 a
  for a in "${all[@]:0:$n}"; do
    rsync -a -e "ssh ${ssh_opts[*]}" "$work/content/" "$a:$SITE_ROOT-rsync/"
  done
}

timed() { local t0; t0=$(now); "$@"; awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.4f", a - b }'; }

printf '%-6s %-10s %10s %10s %8s\n' hosts step morvel rsync ratio
for n in 1 3 10; do
  declare -A m=() r=()
  for step in first unchanged one-file; do m[$step]=""; r[$step]=""; done
  for _ in $(seq "$repeats"); do
    clear_roots "$n"
    cp "$repo/examples/site/content/index.html" "$work/content/index.html"
    m[first]+="$(timed deploy "$n") "
    r[first]+="$(timed plain_rsync "$n") "
    m[unchanged]+="$(timed deploy "$n") "
    r[unchanged]+="$(timed plain_rsync "$n") "
    echo "<!-- changed $(now) -->" >>"$work/content/index.html"
    m[one-file]+="$(timed deploy "$n") "
    r[one-file]+="$(timed plain_rsync "$n") "
  done
  for step in first unchanged one-file; do
    mt=$(tr ' ' '\n' <<<"${m[$step]}" | grep . | median)
    rt=$(tr ' ' '\n' <<<"${r[$step]}" | grep . | median)
    printf '%-6s %-10s %9ss %9ss %7.2fx\n' "$n" "$step" "$mt" "$rt" "$(awk -v a="$mt" -v b="$rt" 'BEGIN { print a / b }')"
  done
  unset m r
done
