#!/bin/bash
# Runs the script fuzz target in fork mode: run.sh BUILDDIR SECONDS [WORKERS]
# Corpus, artifacts (crash-*, timeout-*, oom-*) and the stop log live under BUILDDIR/fuzz-*.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: run.sh BUILDDIR SECONDS [WORKERS]}" && pwd)
seconds=${2:?seconds}
workers=${3:-4}
mkdir -p "$build/fuzz-corpus" "$build/fuzz-artifacts" "$build/fuzz-stops" "$build/fuzz-seeds"
"$here/make_seeds.sh" "$build/fuzz-seeds" >/dev/null
export MORVEL_FUZZ_STOP_LOG=$build/fuzz-stops.log MORVEL_FUZZ_STOP_DIR=$build/fuzz-stops
exec "$build/fuzz/morvel_fuzz_scripts" -fork="$workers" -ignore_crashes=1 -ignore_timeouts=1 -ignore_ooms=1 \
  -entropic=0 -max_len=4096 -rss_limit_mb=4096 -timeout=20 -max_total_time="$seconds" -dict="$here/mrvl.dict" \
  -artifact_prefix="$build/fuzz-artifacts/" "$build/fuzz-corpus" "$build/fuzz-seeds" "$here/seeds-extra"
