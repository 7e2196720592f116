#!/usr/bin/env bash
# Times a plan against the deployment it describes, with hyperfine, in the same run:
#   1. the example site (examples/site), deployed once, then planned and deployed unchanged;
#   2. a pour of 5,000 files (100 directories of 50 files of 1 KiB): the first deployment and
#      its plan (the destination removed before each), then planned and deployed unchanged.
# Usage: plan_bench.sh BUILD_DIR (a release build: cmake --preset release && cmake --build --preset release)
set -euo pipefail
build=$(cd "${1:?usage: plan_bench.sh BUILD_DIR}" && pwd)
root=$(cd "$(dirname "$0")/../../../.." && pwd)
morvel=$build/driver/morvel
modules="-m $build/modules/ostrel.so -m $build/modules/local.so"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch" /tmp/morvel-example/dev/site' EXIT

echo "== the example site (unchanged)"
cd "$root/examples/site"
rm -rf /tmp/morvel-example/dev/site
$morvel -d scripts -e dev $modules site >/dev/null 2>&1
hyperfine --warmup 3 --runs 30 -N \
  "$morvel -d scripts -e dev $modules site" \
  "$morvel -d scripts -e dev $modules --plan site" \
  "$morvel -d scripts -e dev $modules --check site"

echo "== a pour of 5,000 files"
mkdir -p "$scratch/scripts"
for d in $(seq -w 1 100); do
  mkdir -p "$scratch/content/d$d"
  for f in $(seq -w 1 50); do head -c 1024 /dev/zero | tr '\0' "x" >"$scratch/content/d$d/f$f.txt"; done
done
cat >"$scratch/scripts/pour.mrvl" <<MRVL
  target pour
    ensure Directory "out" => out
      path <- "$scratch/out"
      @teardown delete
    files.dir "$scratch" "content" => content
    files.copy content out
MRVL
cd "$scratch"
hyperfine --runs 3 -N --prepare "rm -rf $scratch/out" \
  "$morvel -d scripts $modules pour" \
  "$morvel -d scripts $modules --plan pour"
$morvel -d scripts $modules pour >/dev/null 2>&1
hyperfine --warmup 2 --runs 10 -N \
  "$morvel -d scripts $modules pour" \
  "$morvel -d scripts $modules --plan pour"
