#!/usr/bin/env bash
# Command lines on this machine, run by the real program in scratch folders: a command waits for
# the lines it names, runs every time without them, fails the run with its status and last
# lines, is ended at its timeout, gets only the environment its line gives (never a value on a
# command line), and its plan says what the run then does. Bad lines are refused before
# anything runs.
# Usage: command.sh MORVEL OSTREL_SO LOCAL_SO
set -uo pipefail
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
morvel=$(abs "$1") ostrel=$(abs "$2") localso=$(abs "$3")
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0 passed=0

fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
check() { if eval "$1"; then passed=$((passed + 1)); else fail "$2"; fi; }

# deploy ARGS...: runs morvel on the case's scripts; output in $out, log in $err, status in $status.
deploy() {
  out=$(cd "$work" && "$morvel" -d "$work/scripts" -m "$ostrel" -m "$localso" "$@" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
}

newcase() {
  case=$1
  work=$scratch/$1
  mkdir -p "$work/scripts" "$work/content"
  printf 'listen 80;\n' >"$work/content/site.conf"
}

script() { cat >"$work/scripts/deploy.mrvl"; }

# A config directory filled by a copy, a command that waits for it, and one that runs every time.
newcase when-and-every-time
script <<MRVL
  target site
    ensure Directory "conf" => conf
      path <- "$work/etc"
      @teardown delete
    files.dir "$work" "content" => content
    files.copy content conf
    ensure Command "reload" => reload
      argv <- ["sh", "-c", "echo reloading; date +%N >>'$work/reloads'"]
      when <- [conf]
      @teardown preserve
    ensure Command "after-reload"
      argv <- ["sh", "-c", "echo x >>'$work/chained'"]
      when <- [reload]
      @teardown preserve
    ensure Command "always"
      argv <- ["sh", "-c", "echo x >>'$work/always'"]
      @teardown preserve
MRVL
runs() { if [ -e "$work/$1" ]; then wc -l <"$work/$1"; else echo 0; fi; }
# Each step: whether the plan says reload would run, then the run, which must agree.
for step in first unchanged changed unchanged-again; do
  [ $step = changed ] && printf 'listen 8080;\n' >"$work/content/site.conf"
  deploy --plan site
  planned=no
  grep -q "~ Command reload" <<<"$out" && planned=yes
  check 'grep -q "~ Command always" <<<"$out" && grep -q "it has no when: it runs every time" <<<"$out"' \
    "$step: the plan says always runs: $out"
  before=$(runs reloads)
  deploy site
  check '[ $status = 0 ]' "$step: the run exits 0 ($status): $err"
  ran=no
  [ "$(runs reloads)" -gt "$before" ] && ran=yes
  check '[ $planned = $ran ]' "$step: plan ($planned) and run ($ran) agree: $out $err"
  case $step in
  first | changed)
    check '[ $ran = yes ] && grep -q "local: Command reload: reloading" <<<"$err" && grep -q "local: ran Command reload (Directory conf changed)" <<<"$err"' \
      "$step: reload runs, its output logged with its name: $err" ;;
  *)
    check '[ $ran = no ] && ! grep -q "Command reload" <<<"$err"' "$step: reload does not run: $err" ;;
  esac
done
check '[ "$(runs reloads)" = 2 ] && [ "$(runs chained)" = 2 ] && [ "$(runs always)" = 4 ]' \
  "reload ran twice, what waits for it twice, always four times: $(runs reloads) $(runs chained) $(runs always)"
deploy --check site
check '[ $status != 0 ]' "a command without when is a change for --check ($status)"
deploy --teardown site
check '[ $status = 0 ] && [ "$(runs always)" = 4 ] && [ ! -e "$work/etc" ]' "a teardown runs nothing ($status): $err"
# The run record counts a command that ran as a change of its line, with what it did.
deploy --json site
check '[ $status = 0 ] && python3 -c "
import json, sys
doc = json.loads(sys.argv[1])
lines = {l[\"name\"]: l for l in doc[\"targets\"][0][\"lines\"]}
assert lines[\"always\"][\"outcome\"] == \"changed\", lines[\"always\"]
assert lines[\"always\"][\"done\"][\"items\"] == [\"ran Command always\"], lines[\"always\"]
assert \"done\" not in lines[\"conf\"], lines[\"conf\"]
" "$out"' "the run record: always changed and says it ran, a directory has no done list: $out"

# A policy file written by an attachment counts as its line's change, in the plan and the run.
newcase policy-file
script <<MRVL
  target site
    policy => readers
      allow "site:Read" "pages/*"
        principal "group" "everyone"
    ensure PolicyFile "grants" => grants
      path <- "$work/policy.json"
      @teardown delete
    attachPolicy grants readers
    ensure Command "notify"
      argv <- ["sh", "-c", "echo x >>'$work/notified'"]
      when <- [grants]
      @teardown preserve
MRVL
for want in "1 1" "0 1"; do  # the plan says it would run (1) or not (0); how often it has run
  deploy --plan site
  planned=$(grep -c "PolicyFile grants would change" <<<"$out")
  deploy site
  check '[ $status = 0 ] && [ "$planned $(runs notified)" = "$want" ]' \
    "planned and ran: $planned $(runs notified), not $want: $out $err"
done

# A failing command stops the run with status 1, its status and its last lines; nothing after it runs.
# A File and a Link count as their lines' changes too: a command waiting for them runs when
# either changed, as its plan says, and not on an unchanged rerun.
newcase file-and-link
file_and_link() {
  script <<MRVL
  target site
    ensure File "conf" => conf
      path <- "$work/site.conf"
      content <- "$1"
      @teardown delete
    ensure Link "live" => live
      path <- "$work/live"
      target <- "$2"
      @teardown delete
    ensure Command "reload"
      argv <- ["sh", "-c", "echo x >>'$work/reloads'"]
      when <- [conf, live]
      @teardown preserve
MRVL
}
for step in "listen 80;|one|yes" "listen 80;|one|no" "listen 8080;|one|yes" "listen 8080;|two|yes" "listen 8080;|two|no"; do
  IFS='|' read -r content target expected <<<"$step"
  file_and_link "$content" "$target"
  deploy --plan site
  planned=no
  grep -q "~ Command reload" <<<"$out" && planned=yes
  before=$(runs reloads)
  deploy site
  ran=no
  [ "$(runs reloads)" -gt "$before" ] && ran=yes
  check '[ $status = 0 ] && [ $ran = $expected ] && [ $planned = $expected ]' \
    "$content $target: reload ran $ran and was planned $planned, expected $expected: $out $err"
done

newcase failure
script <<MRVL
  target site
    ensure Command "migrate"
      argv <- ["sh", "-c", "for i in 1 2 3 4 5 6 7; do echo line \$i; done; echo oops >&2; exit 3"]
      @teardown preserve
    ensure Command "after"
      argv <- ["touch", "$work/after"]
      @teardown preserve
MRVL
deploy site
check '[ $status = 1 ]' "exit status 1 ($status)"
check 'grep -q "local: Command migrate: line 7" <<<"$err" && grep -q "local: Command migrate: oops" <<<"$err"' \
  "output and errors logged line by line: $err"
check 'grep -qF "local: Command migrate exited with status 3 (last output: line 4 | line 5 | line 6 | line 7 | oops)" <<<"$err"' \
  "the failure names the status and the last lines: $err"
check '[ ! -e "$work/after" ]' "nothing after the failed line runs"

# A timeout ends the program and what it started; the run stops with status 1.
newcase timeout
script <<MRVL
  target site
    ensure Command "hang"
      argv <- ["sh", "-c", "echo started; sleep 30 & echo \$! >'$work/child'; wait"]
      timeout <- 0.5
      @teardown preserve
MRVL
start=$(date +%s)
deploy site
check '[ $status = 1 ] && grep -qF "local: Command hang timed out after 0.5 s (last output: started)" <<<"$err"' \
  "the timeout fails the run ($status): $err"
check '[ $(($(date +%s) - start)) -lt 10 ]' "the run did not wait for the program"
child=$(cat "$work/child" 2>/dev/null)
check '[ -n "$child" ] && ! [ "$(cut -d" " -f3 "/proc/$child/stat" 2>/dev/null)" = S ]' \
  "what the program started in the background was ended too ($child)"

# The program gets only what its line gives, and PATH; a value never shows on a command line.
newcase environment
export MORVEL_TEST_HOME_VALUE=should-not-pass
script <<MRVL
  target site
    env.secret "TOKEN" => token
    ensure Command "show-env"
      argv <- ["sh", "-c", "env | sort >'$work/env'; cat /proc/[0-9]*/cmdline >'$work/cmdlines' 2>/dev/null; echo ""token \$TOKEN"""]
      environment <- {}
        TOKEN <- token
        MODE <- "it's \$HOME"
      @teardown preserve
MRVL
TOKEN=s3cr3t-t0ken-value deploy site
check '[ $status = 0 ]' "runs ($status): $err"
check '[ "$(cat "$work/env")" = "MODE=it'"'"'s \$HOME
PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
PWD=/
TOKEN=s3cr3t-t0ken-value" ]' "only the given environment and PATH (and the PWD sh sets): $(cat "$work/env")"
check '[ -s "$work/cmdlines" ] && grep -aq "$morvel" "$work/cmdlines" && ! grep -aq s3cr3t-t0ken-value "$work/cmdlines"' \
  "no process of this machine has the value on its command line"
check 'grep -qF "local: Command show-env: token (secret)" <<<"$err" && ! grep -q s3cr3t-t0ken-value <<<"$out$err"' \
  "a secret the program prints is masked in the log: $err"

# Bad lines: reported before anything runs (the marker command is never run).
newcase bad-input
bad() {
  local want=$1 lines=$2
  script <<MRVL
  target site
    ensure Directory "here" => here
      path <- "$work/here"
      @teardown delete
    coin Text "banner" => banner
      parts <- ["x"]
    ensure Command "marker"
      argv <- ["touch", "$work/ran"]
      @teardown preserve
$lines
MRVL
  deploy site
  check '[ $status = 1 ] && grep -qF "$want" <<<"$out$err" && [ ! -e "$work/ran" ] && [ ! -e "$work/here" ]' \
    "refused with \"$want\" ($status) before anything changed: $out $err"
}
bad "the argv of Command c is empty: it needs at least the program to run" '    ensure Command "c"
      argv <- []
      @teardown preserve'
bad "the argv of Command c must be a list of texts" '    ensure Command "c"
      argv <- "nginx -s reload"
      @teardown preserve'
bad "the program of Command c (the first item of its argv) is empty" '    ensure Command "c"
      argv <- ["", "x"]
      @teardown preserve'
bad "the program of Command c must be a name found in PATH or an absolute path, not ./deploy.sh" '    ensure Command "c"
      argv <- ["./deploy.sh"]
      @teardown preserve'
bad "item 1 of the when of Command c is a text, not the value of a line that changes something" '    ensure Command "c"
      argv <- ["true"]
      when <- [banner]
      @teardown preserve'
bad "item 2 of the when of Command c is a text, not the value of a line" '    ensure Command "c"
      argv <- ["true"]
      when <- [here, "here"]
      @teardown preserve'
bad "the when of Command c names no line" '    ensure Command "c"
      argv <- ["true"]
      when <- []
      @teardown preserve'
bad 'the environment of Command c: "1X" is not a variable name' '    ensure Command "c"
      argv <- ["true"]
      environment <- {}
        "1X" <- "y"
      @teardown preserve'
bad "the timeout of Command c must be a number of seconds above 0" '    ensure Command "c"
      argv <- ["true"]
      timeout <- 0
      @teardown preserve'
bad "Command c needs an argv property" '    ensure Command "c"
      @teardown preserve'
bad "Command c: unknown teardown mode delete" '    ensure Command "c"
      argv <- ["true"]
      @teardown delete'

# A when line must act where the Command acts (no machine is reached for this).
newcase elsewhere
script <<MRVL
  target site
    ensure Host "web" => web
      addresses <- ["127.0.0.9"]
      @teardown preserve
    ensure Directory "here" => here
      path <- "$work/here"
      @teardown delete
    ensure Command "c"
      host <- web
      argv <- ["true"]
      when <- [here]
      @teardown preserve
MRVL
deploy site
check '[ $status = 1 ] && grep -qF "item 1 of the when of Command c is Directory here, which acts on this machine, not on host web" <<<"$out" && [ ! -e "$work/here" ]' \
  "a when line of another place is refused before anything changes ($status): $out $err"

# A program that is not there fails the run at its line.
newcase not-found
script <<MRVL
  target site
    ensure Command "c"
      argv <- ["no-such-program-anywhere"]
      @teardown preserve
MRVL
deploy site
check '[ $status = 1 ] && grep -qF "local: Command c: cannot run no-such-program-anywhere: no program of that name in PATH" <<<"$err"' \
  "a missing program fails the run ($status): $err"

echo "command lines: $passed checks passed, $failures failed"
[ $failures = 0 ]
