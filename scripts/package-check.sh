#!/usr/bin/env bash
# Builds the Debian package in a build folder (cpack -G DEB), unpacks it into a scratch root
# (dpkg -x) and checks it as a user gets it: its metadata and contents, then the installed
# program deploys the example site twice with bare module names (found in the package's
# modules folder, relative to the program), into a scratch folder, and tears it down.
# Usage: scripts/package-check.sh BUILD_DIR   (a configured and built folder, e.g. build/debug)
set -euo pipefail
build=$(cd "$1" && pwd)
source=$(cd "$(dirname "$0")/.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

fail() {
  echo "package-check: $*" >&2
  exit 1
}

version=$(sed -n 's/^project(morvel VERSION \([0-9.]*\).*/\1/p' "$source/CMakeLists.txt")
(cd "$build" && cpack -G DEB -B "$scratch/out" >"$scratch/cpack.log" 2>&1) || {
  cat "$scratch/cpack.log" >&2
  fail "cpack failed"
}
deb=$scratch/out/morvel_${version}_amd64.deb
[ -f "$deb" ] || fail "no $deb; made: $(ls "$scratch/out")"

info=$(dpkg-deb -f "$deb" Package Version Architecture Depends Recommends)
for want in "Package: morvel" "Version: $version" "Architecture: amd64" "Recommends: openssh-client, rsync"; do
  grep -qxF "$want" <<<"$info" || fail "the control file lacks [$want]:"$'\n'"$info"
done
grep -q '^Depends: .*libc6' <<<"$info" || fail "no dependency on libc6:"$'\n'"$info"

root=$scratch/root
dpkg -x "$deb" "$root"
for file in usr/bin/morvel usr/lib/libmorvel.so usr/lib/morvel/modules/ostrel.so usr/lib/morvel/modules/local.so \
  usr/include/morvel/driverbottom/describe.h usr/lib/cmake/Morvel/MorvelConfig.cmake usr/share/man/man1/morvel.1 \
  usr/share/bash-completion/completions/morvel usr/share/zsh/vendor-completions/_morvel; do
  [ -f "$root/$file" ] || fail "the package has no $file"
done
if [ -d "$source/editors" ]; then
  [ -d "$root/usr/share/morvel/editors" ] || fail "the package has no usr/share/morvel/editors"
fi

# The example, deployed by the unpacked program into a scratch folder.
morvel=$root/usr/bin/morvel
mkdir "$scratch/envs"
printf 'SITE_ROOT=%s\n' "$scratch/site" >"$scratch/envs/check.envs"
deploy() {
  (cd "$source/examples/site" && env -u MORVEL_MODULE_PATH "$morvel" -d scripts -d "$scratch/envs" -e check \
    -m ostrel.so -m local.so "$@" 2>"$scratch/stderr") || fail "morvel $* failed: $(cat "$scratch/stderr")"
}
out=$(deploy site)
[ "$out" = "site deployed to $scratch/site" ] || fail "first deployment printed [$out]"
cmp -s "$source/examples/site/content/index.html" "$scratch/site/index.html" || fail "index.html was not deployed"
[ -f "$scratch/site/policy.json" ] || fail "policy.json was not written"
deploy site >/dev/null
grep -q "0 written" "$scratch/stderr" || fail "the second deployment wrote again: $(cat "$scratch/stderr")"
deploy --teardown site >/dev/null
[ ! -e "$scratch/site" ] || fail "--teardown left $scratch/site"
"$morvel" --version | grep -qxF "morvel $version" || fail "--version: $("$morvel" --version)"

echo "package-check: morvel_${version}_amd64.deb installs and deploys the example with bare module names"
