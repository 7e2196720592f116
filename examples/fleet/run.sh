#!/usr/bin/env bash
# Builds morvel, starts three throw-away sshd hosts on this machine (examples/fleet/hosts.sh,
# needs root), deploys the example site to all of them twice (the second run changes nothing),
# tears it down, and stops the hosts again.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$root/build/debug
hosts=${FLEET_HOSTS_DIR:-/tmp/morvel-fleet-hosts}

(
  cd "$root"
  scripts/deps.sh
  cmake --preset debug
  cmake --build --preset debug --target morvel_cmd ostrel local
) >/dev/null

"$here/hosts.sh" start 3 "$hosts"
trap '"$here/hosts.sh" stop "$hosts"' EXIT

cd "$root/examples/site"
deploy() {
  echo "\$ morvel -d ../fleet/scripts -d $hosts -e hosts -m ostrel.so -m local.so $*"
  "$build/driver/morvel" -d ../fleet/scripts -d "$hosts" -e hosts \
    -m "$build/modules/ostrel.so" -m "$build/modules/local.so" "$@" 2>&1
  echo
}

deploy fleet
deploy fleet
deploy --teardown fleet
