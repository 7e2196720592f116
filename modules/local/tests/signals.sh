#!/usr/bin/env bash
# Stop signals during local deployments, with the real program: a run stopped by SIGINT,
# SIGTERM or SIGHUP while it waits for another run's lock ends with 128 + N and a log line,
# leaves no temporary file and the deployed version whole, and the next run converges.
# Usage: signals.sh MORVEL OSTREL_SO LOCAL_SO
set -uo pipefail
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
morvel=$(abs "$1") ostrel=$(abs "$2") localso=$(abs "$3")
scratch=$(mktemp -d)
trap 'rm -f "$scratch"/*/hold; wait; rm -rf "$scratch"' EXIT
failures=0 passed=0

fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
check() { if eval "$1"; then passed=$((passed + 1)); else fail "$2"; fi; }
skip() { echo "SKIP [$case]: $*"; }

# Waits (up to 30 s) until the command succeeds.
until_true() { for _ in $(seq 3000); do eval "$1" && return 0; sleep 0.01; done; eval "$1"; }

if ! command -v flock >/dev/null; then
  case=all skip "flock(1) is not installed: no other run can hold a lock"
  exit 0
fi
# Background jobs of a script start with SIGINT ignored; the runs here must get it.
if env --default-signal=INT true 2>/dev/null; then
  start=(env --default-signal=INT,TERM,HUP)
else
  start=()
  echo "SKIP [SIGINT]: env --default-signal is missing: a background run would ignore SIGINT"
fi

for sig in INT TERM HUP; do
  case=$sig
  [ "$sig" = INT ] && [ ${#start[@]} = 0 ] && continue
  work=$scratch/$sig
  dest=$work/out/site
  mkdir -p "$work/scripts" "$work/content/sub"
  for f in a b c d e f; do printf 'old %s\n' "$f" >"$work/content/$f.txt"; done
  printf 'old nested\n' >"$work/content/sub/n.txt"
  cat >"$work/scripts/deploy.mrvl" <<MRVL
  target site
    ensure Directory "site" => dir
      path <- "$dest"
      @teardown preserve
    files.dir "$work" "content" => content
    files.copy content dir
MRVL
  # The program in the background, as $runner (the subshell and env exec it).
  start_run() {
    (cd "$work" && exec "${start[@]}" "$morvel" -d scripts -m "$ostrel" -m "$localso" site >"$work/out.txt" \
      2>"$work/err.txt") &
    runner=$!
  }
  run() { start_run; wait $runner; }
  run
  check '[ $? = 0 ]' "the first deployment: $(cat "$work/err.txt")"
  for f in a b c d e f; do printf 'new %s\n' "$f" >"$work/content/$f.txt"; done
  printf 'new nested\n' >"$work/content/sub/n.txt"

  # Another run holds the destination's lock until $work/hold goes.
  touch "$work/hold"
  flock "$dest" sh -c 'touch "$1.taken"; while [ -e "$1" ]; do sleep 0.02; done' sh "$work/hold" &
  holder=$!
  until_true '[ -e "$work/hold.taken" ]'
  start_run
  until_true 'grep -q "local: waiting for $dest" "$work/err.txt" 2>/dev/null'
  kill -s "$sig" $runner
  wait $runner
  status=$?
  want=$((128 + $(kill -l "$sig")))
  check '[ $status = $want ]' "exit status $want, got $status: $(cat "$work/err.txt")"
  check 'grep -q "stopped by SIG$sig$" "$work/err.txt"' "the log says why: $(cat "$work/err.txt")"
  check '[ -z "$(find "$work/out" -name ".*morvel-*")" ]' "no temporary file stays: $(ls -laR "$work/out")"
  check '[ "$(cat "$dest"/*.txt "$dest/sub/n.txt" | sort -u | cut -d" " -f1 | uniq)" = old ]' \
    "the deployed version is whole: $(cat "$dest"/*.txt "$dest/sub/n.txt")"
  rm -f "$work/hold"
  wait $holder

  run
  check '[ $? = 0 ]' "the next run converges: $(cat "$work/err.txt")"
  check '[ "$(cat "$dest"/*.txt "$dest/sub/n.txt" | cut -d" " -f1 | sort -u)" = new ]' "and deploys the new version"
done

echo "stop signals: $passed checks passed, $failures failed"
[ $failures = 0 ]
