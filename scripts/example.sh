#!/usr/bin/env bash
# Builds morvel with the modules that ship with it and deploys the example site
# (examples/site) into /tmp/morvel-example/dev/site, twice: the first run is a first deployment
# (what an earlier run left there is removed first), the second run changes nothing.
# Installs missing build tools first (scripts/deps.sh).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build/debug
site=/tmp/morvel-example/dev/site

(
  cd "$root"
  scripts/deps.sh
  cmake --preset debug
  cmake --build --preset debug --target morvel_cmd ostrel local
) >/dev/null

# Start fresh: what an earlier run deployed would make the first run a no-op.
rm -rf /tmp/morvel-example

cd "$root/examples/site"
deploy() {
  echo "\$ morvel -d scripts -e dev -m ostrel.so -m local.so $*"
  "$build/driver/morvel" -d scripts -e dev -m "$build/modules/ostrel.so" -m "$build/modules/local.so" "$@" 2>&1
  echo
}

deploy site
echo "What it made in $site:"
(cd "$site" && find . -type f | sort | while read -r f; do printf '  %-20s %5d bytes\n' "${f#./}" "$(stat -c %s "$f")"; done)
echo
deploy site
echo "The second run wrote nothing (0 written). To remove the site again:"
echo "  cd examples/site && $build/driver/morvel -d scripts -e dev -m $build/modules/ostrel.so -m $build/modules/local.so --teardown site"
