#!/usr/bin/env bash
# Deployments with the local module into scratch directories, run with the real program.
# Usage: run.sh MORVEL OSTREL_SO LOCAL_SO TESTS_DIR
set -uo pipefail
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
morvel=$(abs "$1") ostrel=$(abs "$2") localso=$(abs "$3")
scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0 passed=0

fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
check() { if eval "$1"; then passed=$((passed + 1)); else fail "$2"; fi; }

# deploy SCRIPTDIR ARGS...: runs morvel; output in $out, log in $err, status in $status.
deploy() {
  local dir=$1
  shift
  out=$(cd "$work" && "$morvel" -d "$dir" -m "$ostrel" -m "$localso" "$@" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
}

# newcase NAME: a fresh work directory with a copy of the site content.
newcase() {
  case=$1
  work=$scratch/$1
  mkdir -p "$work/scripts" "$work/content/sub"
  printf 'hello\n' >"$work/content/a.txt"
  printf 'nested\n' >"$work/content/sub/b.txt"
  dest=$work/out/site
}

script() { cat >"$work/scripts/deploy.mrvl"; }

site_script() {
  script <<MRVL
  target site
    ensure Directory "site" => dir
      path <- "$dest"
      mode <- "0750"
      @teardown ${1:-delete}
    files.dir "$work" "content" => content
    files.copy content dir
    policy => readers
      allow "site:Read" "pages/*"
        principal "group" "everyone"
        condition "StringEquals" "team" "web"
    ensure PolicyFile "grants" => grants
      dir <- "$dest"
      file <- "policy.json"
      @teardown delete
    attachPolicy grants readers
    coin Text "banner" => banner
      parts <- ["deployed", "to", dir]
      sep <- " "
    show banner
    show "done" (2 + 3)
MRVL
}

newcase create-then-unchanged
site_script
deploy scripts site
check '[ $status = 0 ]' "first run exits 0, got $status: $out $err"
check '[ "$(cat "$dest/a.txt")" = hello ] && [ "$(cat "$dest/sub/b.txt")" = nested ]' "files copied"
check '[ "$(stat -c %a "$dest")" = 750 ]' "mode set to 750, got $(stat -c %a "$dest")"
check '[ "$out" = "deployed to $dest
done 5" ]' "show output in order, got: $out"
check 'grep -q "copied into $dest: 2 written, 0 unchanged, 13 bytes" <<<"$err"' "summary of the first copy: $err"
check '[ -z "$(find "$dest" -name ".*morvel-*")" ]' "no temporary files left"
want_policy='{
  "Policies": [
    {
      "Statement": [
        {
          "Effect": "Allow",
          "Action": [
            "site:Read"
          ],
          "Resource": [
            "pages/*"
          ],
          "Principal": [
            {
              "Type": "group",
              "Id": "everyone"
            }
          ],
          "Condition": [
            {
              "StringEquals": {
                "team": "web"
              }
            }
          ]
        }
      ]
    }
  ]
}'
check '[ "$(cat "$dest/policy.json")" = "$want_policy" ]' "policy file: $(cat "$dest/policy.json" 2>&1)"
before=$(stat -c '%i %Y' "$dest/a.txt" "$dest/policy.json")
sleep 1
deploy scripts site
check '[ $status = 0 ]' "second run exits 0"
check 'grep -q "copied into $dest: 0 written, 2 unchanged, 0 bytes" <<<"$err"' "second copy changes nothing: $err"
check '[ "$(stat -c "%i %Y" "$dest/a.txt" "$dest/policy.json")" = "$before" ]' "files untouched by the second run"
check '! grep -q "created the directory\|set the mode\|wrote" <<<"$err"' "second run logs no change: $err"
deploy scripts --teardown site
check '[ $status = 0 ] && [ ! -e "$dest" ]' "teardown delete removes the tree ($status, $err)"
check '[ -d "$work/out" ]' "teardown keeps the parent"

newcase teardown-empty-and-preserve
site_script empty
deploy scripts site
deploy scripts --teardown site
check '[ -d "$dest" ] && [ -f "$dest/a.txt" ] && [ ! -e "$dest/policy.json" ]' "empty keeps a non-empty directory"
check 'grep -q "kept $dest: it is not empty" <<<"$err"' "says why it kept it: $err"
rm -rf "$dest"/* && mkdir -p "$dest"
script <<MRVL
  target site
    ensure Directory "site"
      path <- "$dest"
      @teardown empty
MRVL
deploy scripts --teardown site
check '[ ! -e "$dest" ]' "empty removes an empty directory"
mkdir -p "$dest/x"
script <<MRVL
  target site
    ensure Directory "site"
      path <- "$dest"
      @teardown preserve
MRVL
deploy scripts --teardown site
check '[ -d "$dest/x" ]' "preserve leaves everything"

newcase delete-never-follows-links
mkdir -p "$work/precious" && printf 'keep\n' >"$work/precious/file"
mkdir -p "$dest" && ln -s "$work/precious" "$dest/link"
script <<MRVL
  target site
    ensure Directory "site"
      path <- "$dest"
      @teardown delete
MRVL
deploy scripts --teardown site
check '[ ! -e "$dest" ] && [ "$(cat "$work/precious/file")" = keep ]' "delete removes the link, not what it points to"

newcase destroy-marked
mkdir -p "$dest"
script <<MRVL
  target site
    ensure Directory "old"
      path <- "$dest"
      @teardown delete
      @destroy
    ensure Directory "new"
      path <- "$work/out/new"
      @teardown delete
MRVL
deploy scripts --destroy site
check '[ $status = 0 ] && [ ! -e "$dest" ] && [ -d "$work/out/new" ]' "--destroy removes the marked one, creates the other ($err)"

newcase find-existing-and-missing
mkdir -p "$dest"
script <<MRVL
  target site
    find Directory "there" => there
      path <- "$dest"
    find Directory "gone" => gone
      path <- "$work/nothing"
    show there
MRVL
deploy scripts site
check '[ "$out" = "$dest" ]' "find presents an existing directory: $out / $err"
check 'grep -q "could not find gone" <<<"$err"' "a missing one is logged: $err"

newcase refused-paths-and-properties
script <<'MRVL'
  target site
    ensure Directory "rel"
      path <- "relative/dir"
      @teardown delete
    ensure Directory "root"
      path <- "/"
      colour <- "red"
      @teardown sideways
MRVL
deploy scripts site
check '[ $status = 1 ] && grep -q "Directory has no property colour (it has path, mode, fileMode)" <<<"$out"' "unknown property reported: $out"
check 'grep -q "Directory root: unknown teardown mode sideways (use preserve, empty or delete)" <<<"$out"' "unknown teardown mode reported: $out"
check 'grep -q "errors during resolving" <<<"$out"' "resolution fails: $out"
script <<'MRVL'
  target site
    ensure Directory "rel"
      path <- "relative/dir"
      @teardown delete
    ensure Directory "root"
      path <- "/"
      @teardown delete
MRVL
deploy scripts site
check 'grep -q "the path of Directory rel must be absolute: relative/dir" <<<"$out"' "relative path refused: $out"
check 'grep -q "Directory root refuses to manage /" <<<"$out"' "/ refused: $out"
check 'grep -q "NOT UPDATING REALITY" <<<"$out"' "nothing is changed: $out"

newcase unwritable-destination
site_script
mkdir -p "$dest/a.txt"
deploy scripts site
check '[ $status = 1 ]' "a write failure ends the run with status 1, got $status"
check 'grep -q "cannot write $dest/a.txt: a directory is in the way" <<<"$err"' "clear error: $err"
check '[ -z "$(find "$dest" -name ".*morvel-*")" ]' "nothing half-written left behind"

newcase refused-names-and-links-in-destination
site_script
mkdir -p "$dest" "$work/elsewhere"
ln -s "$work/elsewhere" "$dest/sub"
deploy scripts site
check '[ $status != 0 ] && grep -q "$dest/sub is a symbolic link; refusing to follow it" <<<"$err"' "a link in the destination is not followed: $status $err"
check '[ -z "$(ls "$work/elsewhere")" ]' "nothing written through the link"

newcase step-logger-interleaves-with-reports
script <<'MRVL'
  target site
    show "one"
    show "two" 3
MRVL
deploy scripts site
check '[ "$out" = "one
two 3" ]' "show prints lines in order: $out"
script <<'MRVL'
  target site
    env "MORVEL_SURELY_UNSET" => unset
    show "before"
    show "value:" unset "after"
MRVL
deploy scripts site
check '[ "$(sed -n 1p <<<"$out")" = "before" ] && grep -q "^value:  after$" <<<"$out"' "a report made while show evaluates does not split its line: $out"

echo "local deployments: $passed checks passed, $failures failed"
[ $failures = 0 ]
