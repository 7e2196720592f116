#!/usr/bin/env bash
# Releases against their shell equivalents, side by side in the same rounds.
#
#   bench/releases/run.sh BUILD_DIR [--quick] [--runs R]
#
#   release    a new release of a tree of 5,000 files / 100 MB where 1% of the files changed
#              (--quick: 500 files / 10 MB), on this machine: morvel's wall time and the new
#              disk space, against `rsync -a --link-dest=CURRENT` into a new folder plus
#              `ln -sfn` and `mv -T` of the link (the median of R runs, default 5, --quick 1);
#   window     the switch window on 10 hosts (--quick: 3): the time between the first and the
#              last machine's new `current` (the links' own change times: every host is a
#              namespace of this machine, on its clock), against the window in which a parallel
#              `rsync -a` of the same change leaves the hosts serving different versions (the
#              change times of the changed file);
#   rollback   `morvel --rollback` on those hosts, with the default --parallel and with
#              --parallel set to the number of hosts.
# The hosts need root, namespaces, sshd, ssh and rsync; where one is missing those two figures
# are left out with a line saying why.
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=bench/lib.sh
. "$here/../lib.sh"
usage="bench/releases/run.sh BUILD_DIR [--quick] [--runs R]"
bench_args "$usage" "$@"
set -- "${bench_rest[@]}"
build=$bench_build
runs=5 files=5000 hosts=10
((bench_quick)) && runs=1 files=500 hosts=3
case "${1:-}" in
"") ;;
--runs) [[ $# == 2 && $2 =~ ^[1-9][0-9]*$ ]] || bench_usage "$usage"; runs=$2 ;;
*) bench_usage "$usage" ;;
esac
command -v rsync >/dev/null || bench_skip releases "rsync is not installed"
morvel=$build/driver/morvel
work=$(mktemp -d /tmp/morvel-release-bench.XXXXXX)
hostsdir=$work/hosts
cleanup() { "$repo/examples/fleet/hosts.sh" stop "$hostsdir" >/dev/null 2>&1 || true; rm -rf "$work"; }
trap cleanup EXIT

now() { date +%s.%N; }
median() { sort -n | awk '{a[NR]=$1} END {m=(NR%2)?a[(NR+1)/2]:(a[NR/2]+a[NR/2+1])/2; printf "%.4f", m}'; }
timed() { local t0; t0=$(now); "$@"; awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.4f", a - b }'; }
kb() { du -sk "$@" | awk 'NR == 2 { print $1 }'; }  # the second folder's own kB (hard links counted once)

# The tree: files of 20 kB in folders of 100.
mkdir -p "$work/content"
python3 - "$work/content" "$files" <<'PY'
import os, sys
root, n = sys.argv[1], int(sys.argv[2])
for i in range(n):
    d = os.path.join(root, "d%03d" % (i // 100))
    os.makedirs(d, exist_ok=True)
    with open(os.path.join(d, "f%05d" % i), "wb") as f:
        f.write(os.urandom(20 * 1024))
PY
changed=$((files / 100))
change() {  # change ROUND: rewrites 1% of the files, spread over the tree
  local i
  for ((i = 0; i < changed; i++)); do
    local n=$(((i * 100 + $1) % files))
    printf 'round %s\n' "$1" | cat - <(head -c 20000 /dev/urandom) >"$work/content/d$(printf %03d $((n / 100)))/f$(printf %05d "$n")"
  done
}

# ---- release: this machine ----
mkdir -p "$work/scripts"
cat >"$work/scripts/web.mrvl" <<MRVL
  target web
    ensure Release "web" => rel
      root <- "$work/srv/web"
      keep <- 100
      @teardown preserve
    files.dir "$work" "content" => content
    files.copy content rel
MRVL
deploy() { "$morvel" -d "$work/scripts" -m "$build/modules/ostrel.so" -m "$build/modules/local.so" "$@" >"$work/out" 2>&1 ||
  { echo "morvel failed:" >&2; cat "$work/out" >&2; exit 1; }; }
peer_release() {  # peer_release N: rsync -a --link-dest into releases/N, then the link replaced
  local base=$work/peer link=()
  [[ -e $base/current ]] && link=(--link-dest="$base/current/")
  rsync -a "${link[@]}" "$work/content/" "$base/releases/$1/"
  ln -sfn "releases/$1" "$base/current.new"
  mv -T "$base/current.new" "$base/current"
}
mkdir -p "$work/peer/releases"
deploy web
peer_release 0
mt="" pt="" mkb="" pkb=""
for ((r = 1; r <= runs; r++)); do
  change "$r"
  before=$(readlink "$work/srv/web/current")
  mt+="$(timed deploy web) "
  mkb+="$(kb "$work/srv/web/$before" "$work/srv/web/current/") "
  pbefore=$(readlink "$work/peer/current")
  pt+="$(timed peer_release "$r") "
  pkb+="$(kb "$work/peer/$pbefore" "$work/peer/current/") "
done
m=$(tr ' ' '\n' <<<"$mt" | grep . | median)
p=$(tr ' ' '\n' <<<"$pt" | grep . | median)
printf '%-44s %10s %10s %9s\n' "release ($files files, 1% changed)" morvel "rsync+mv" "x"
printf '%-44s %9ss %9ss %8.2fx\n' "  wall time, median of $runs" "$m" "$p" "$(awk -v a="$m" -v b="$p" 'BEGIN { print a / b }')"
printf '%-44s %8skB %8skB\n' "  new disk space, median" "$(tr ' ' '\n' <<<"$mkb" | grep . | median | cut -d. -f1)" \
  "$(tr ' ' '\n' <<<"$pkb" | grep . | median | cut -d. -f1)"
bench_ratio releases "new release, $files files, 1% changed" "$m" "rsync --link-dest + mv -T" "$p"

# ---- window and rollback: hosts ----
why=""
[[ $(id -u) == 0 ]] || why="starting sshd hosts in namespaces needs root"
[[ -n $why || -x /usr/sbin/sshd ]] || why="/usr/sbin/sshd is not installed"
[[ -n $why ]] || command -v ssh >/dev/null || why="ssh is not installed"
[[ -n $why ]] || unshare --mount --pid --fork true 2>/dev/null || why="no mount and PID namespaces here"
if [[ -n $why ]]; then
  echo "window, rollback: not run here: $why"
  bench_note releases "the switch window and the rollback were not measured: $why"
  exit 0
fi
"$repo/examples/fleet/hosts.sh" start "$hosts" "$hostsdir" >/dev/null
# shellcheck disable=SC1090
. <(grep -E '^[A-Z_]+=' "$hostsdir/hosts.envs" | sed 's/^/export /; s/=\(.*\)$/="\1"/')
read -r -a all <<<"$FLEET_ADDRESSES"
ssh_opts=(-o BatchMode=yes -o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$FLEET_KNOWN_HOSTS"
          -i "$FLEET_KEY" -o IdentitiesOnly=yes -p "$FLEET_PORT" -l root)
site=$repo/examples/site/content
rm -rf "$work/site" && cp -r "$site" "$work/site"
cat >"$work/scripts/web.mrvl" <<MRVL
  target web
    ensure Host "web" => web
      addresses <- "$FLEET_ADDRESSES"
      port <- "$FLEET_PORT"
      user <- "root"
      identity <- "$FLEET_KEY"
      known_hosts <- "$FLEET_KNOWN_HOSTS"
      @teardown preserve
    ensure Release "web" => rel
      root <- "$SITE_ROOT"
      host <- web
      @teardown preserve
    files.dir "$work" "site" => content
    files.copy content rel
MRVL
# The spread of one time (a stat format) of path over the hosts, in ms.
spread() {
  local a
  # shellcheck disable=SC2029 # the format and path are meant to be expanded here
  for a in "${all[@]}"; do ssh "${ssh_opts[@]}" "$a" "stat -c '$2' '$1'"; done |
    awk 'NR == 1 { lo = hi = $1 } { if ($1 < lo) lo = $1; if ($1 > hi) hi = $1 } END { printf "%.1f", (hi - lo) * 1000 }'
}
rsync_all() {
  local a pids=() pid
  for a in "${all[@]}"; do
    rsync -a -e "ssh ${ssh_opts[*]}" "$work/site/" "$a:$SITE_ROOT-rsync/" &
    pids+=($!)
  done
  for pid in "${pids[@]}"; do wait "$pid"; done
}
deploy -d "$hostsdir" web
rsync_all
mw="" rw="" rb="" rp=""
for ((r = 1; r <= runs; r++)); do
  echo "<!-- round $r $(now) -->" >>"$work/site/index.html"
  deploy -d "$hostsdir" web
  mw+="$(spread "$SITE_ROOT/current" '%.9Z') "
  rsync_all
  rw+="$(spread "$SITE_ROOT-rsync/index.html" '%.9Z') "
  rb+="$(timed deploy -d "$hostsdir" --rollback web) "
  deploy -d "$hostsdir" web  # forward again: a release newer than all
  rp+="$(timed deploy -d "$hostsdir" --parallel "$hosts" --rollback web) "
done
m=$(tr ' ' '\n' <<<"$mw" | grep . | median)
p=$(tr ' ' '\n' <<<"$rw" | grep . | median)
b=$(tr ' ' '\n' <<<"$rb" | grep . | median)
bp=$(tr ' ' '\n' <<<"$rp" | grep . | median)
printf '%-44s %10s %10s\n' "switch window on $hosts hosts, median of $runs" morvel "rsync, all"
printf '%-44s %8sms %8sms\n' "  first to last machine on the new version" "$m" "$p"
printf '%-44s %9ss\n' "rollback on $hosts hosts, median of $runs" "$b"
printf '%-44s %9ss\n' "  the same with --parallel $hosts" "$bp"
bench_ratio releases "switch window, $hosts hosts" "$(awk -v a="$m" 'BEGIN { print a / 1000 }')" \
  "rsync to all at once" "$(awk -v a="$p" 'BEGIN { print a / 1000 }')"
bench_note releases "rollback on $hosts hosts: ${b} s, with --parallel $hosts ${bp} s (medians of $runs)"
