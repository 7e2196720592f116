#!/usr/bin/env bash
# File, Link and owners on this machine, deployed by the real program into scratch directories:
# create, an unchanged rerun (same inode and time), a change, teardown; plans against the runs
# that follow them; owners as root, and a change of owner refused to an unprivileged user.
# Usage: files.sh MORVEL OSTREL_SO LOCAL_SO
set -uo pipefail
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
morvel=$(abs "$1") ostrel=$(abs "$2") localso=$(abs "$3")
scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0 passed=0 skipped=0

fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
check() { if eval "$1"; then passed=$((passed + 1)); else fail "$2"; fi; }
skip() { echo "SKIP [$case]: $*"; skipped=$((skipped + 1)); }

# deploy ARGS...: runs morvel on the case's scripts (as "${as[@]}" when set); output in $out,
# log in $err, status in $status.
as=() prog=("$morvel") mods=(-m "$ostrel" -m "$localso") env=()
deploy() {
  out=$(cd "$work" && "${as[@]}" "${env[@]}" "${prog[@]}" -d scripts "${mods[@]}" "$@" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
}

newcase() {
  case=$1
  work=$scratch/$1
  mkdir -p "$work/scripts"
  dest=$work/out
}
script() { cat >"$work/scripts/deploy.mrvl"; }

# ---- File: from a template, created, left alone, changed, torn down --------------------------
newcase file-lifecycle
printf 'server {\n  listen {{ port }};\n  server_name {{ site.name }};\n}\n' >"$work/scripts/site.conf.tmpl"
file_script() {
  script <<MRVL
  target site
    ensure Directory "conf" => dir
      path <- "$dest"
      @teardown delete
    ensure File "site" => site
      path <- "$dest/site.conf"
      template <- "site.conf.tmpl"
      values <- {}
        port <- $1
        site <- {}
          name <- "example.org"
      mode <- "0640"
      @teardown delete
    ensure File "motd"
      path <- "$dest/motd"
      content <- join ["hello from ", "the site"]
      @teardown preserve
MRVL
}
file_script 8080
deploy --plan site
check '[ $status = 0 ] && grep -q "+ File site" <<<"$out" && grep -q "+ File motd" <<<"$out"' "the plan creates both: $out"
check '[ ! -e "$dest" ]' "the plan changes nothing"
deploy site
check '[ $status = 0 ]' "first run: $status $err"
check '[ "$(cat "$dest/site.conf")" = "server {
  listen 8080;
  server_name example.org;
}" ]' "rendered: $(cat "$dest/site.conf" 2>&1)"
check '[ "$(stat -c %a "$dest/site.conf")" = 640 ]' "its mode: $(stat -c %a "$dest/site.conf")"
check 'grep -qF "local: created $dest/site.conf" <<<"$err" && grep -qF "local: created $dest/motd" <<<"$err"' "told: $err"
check '[ "$(cat "$dest/motd")" = "hello from the site" ]' "content from an expression: $(cat "$dest/motd")"
before=$(stat -c '%i %y' "$dest/site.conf" "$dest/motd")
sleep 0.05
deploy --plan site
check '[ $status = 0 ] && grep -q "nothing would change" <<<"$out"' "the plan of a rerun: $out"
deploy site
check '[ $status = 0 ] && ! grep -q "local: " <<<"$err"' "a rerun changes nothing: $err"
check '[ "$(stat -c "%i %y" "$dest/site.conf" "$dest/motd")" = "$before" ]' "same inodes and times"
chmod 0600 "$dest/site.conf"
file_script 9090
deploy --plan site
check 'grep -q "~ File site" <<<"$out" && grep -q "content: " <<<"$out" && grep -q "mode: 0600 -> 0640" <<<"$out"' "the plan of a change: $out"
check '! grep -q "listen 9090" <<<"$out"' "without --diff the plan shows no content: $out"
deploy --plan --diff site
check 'grep -qF -- "-  listen 8080;" <<<"$out" && grep -qF -- "+  listen 9090;" <<<"$out" && grep -qF "diff $dest/site.conf:" <<<"$out"' \
  "with --diff the plan shows how the file would change: $out"
deploy site
check '[ $status = 0 ] && grep -qF "local: wrote $dest/site.conf" <<<"$err"' "rewritten: $err"
check 'grep -q "listen 9090;" "$dest/site.conf" && [ "$(stat -c %a "$dest/site.conf")" = 640 ]' "new content, the line's mode"
check '[ -z "$(find "$dest" -name ".morvel-*")" ]' "no temporary left"
deploy --plan --teardown site
check 'grep -q "\- File site" <<<"$out" && ! grep -q "File motd" <<<"$out"' "the plan of the teardown: $out"
deploy --teardown site
check '[ $status = 0 ] && grep -qF "local: removed $dest/site.conf" <<<"$err" && ! grep -qF "removed $dest/motd" <<<"$err"' "torn down: $err"

# ---- File: a replaced file keeps its mode and owner; a link at the path is replaced ----------
newcase file-replaces
mkdir -p "$dest" "$work/elsewhere"
printf 'old\n' >"$dest/kept" && chmod 0604 "$dest/kept" && chown 65534:65534 "$dest/kept"
printf 'theirs\n' >"$work/elsewhere/target" && ln -s "$work/elsewhere/target" "$dest/link"
script <<MRVL
  target site
    ensure File "kept"
      path <- "$dest/kept"
      content <- "new"
      @teardown preserve
    ensure File "link"
      path <- "$dest/link"
      content <- "mine"
      @teardown preserve
MRVL
deploy --plan site
check 'grep -q "replaces the link to: $work/elsewhere/target" <<<"$out"' "the plan says the link goes: $out"
deploy site
check '[ $status = 0 ] && [ "$(cat "$dest/kept")" = new ] && [ "$(stat -c "%a %u %g" "$dest/kept")" = "604 65534 65534" ]' \
  "mode and owner kept: $(stat -c "%a %u %g" "$dest/kept") $err"
check '[ -f "$dest/link" ] && [ ! -L "$dest/link" ] && [ "$(cat "$dest/link")" = mine ]' "the link replaced by the file"
check '[ "$(cat "$work/elsewhere/target")" = theirs ]' "never written through the link"

# ---- Link: made, left alone, changed, torn down (the link only) ------------------------------
newcase link-lifecycle
mkdir -p "$dest/releases/1" "$dest/releases/2"
link_script() {
  script <<MRVL
  target site
    ensure Link "current"
      path <- "$dest/current"
      target <- "$1"
      @teardown delete
MRVL
}
link_script releases/1
deploy --plan site
check 'grep -q "+ Link current" <<<"$out" && grep -q "target: (none) -> releases/1" <<<"$out"' "planned: $out"
deploy site
check '[ $status = 0 ] && [ "$(readlink "$dest/current")" = releases/1 ]' "made: $err"
check 'grep -qF "local: created the link $dest/current to releases/1" <<<"$err"' "told: $err"
before=$(stat -c '%i %y' "$dest/current")
sleep 0.05
deploy site
check '[ $status = 0 ] && ! grep -q "local: " <<<"$err" && [ "$(stat -c "%i %y" "$dest/current")" = "$before" ]' "left alone: $err"
link_script releases/2
deploy --plan site
check 'grep -q "~ Link current" <<<"$out" && grep -q "target: releases/1 -> releases/2" <<<"$out"' "planned change: $out"
deploy site
check '[ "$(readlink "$dest/current")" = releases/2 ] && grep -qF "changed the link $dest/current to releases/2" <<<"$err"' "changed: $err"
check '[ -z "$(find "$dest" -name ".morvel-*")" ]' "no temporary link left"
deploy --teardown site
check '[ $status = 0 ] && [ ! -L "$dest/current" ] && [ -d "$dest/releases/2" ]' "the link goes, not what it points to"
# A file where the link goes is refused, named, before anything changes.
printf 'x\n' >"$dest/current"
deploy site
check '[ $status = 1 ] && grep -qF "Link current: $dest/current exists and is a file, not a link" <<<"$out"' "refused: $out $err"

# ---- Owners, as root ------------------------------------------------------------------------
newcase owners-as-root
if [ "$(id -u)" != 0 ]; then
  skip "not root: files cannot be given to another user"
else
  mkdir -p "$work/content"
  printf 'a\n' >"$work/content/a.html" && printf 'b\n' >"$work/content/b.html"
  script <<MRVL
  target site
    env "PWD" => here
    ensure Directory "site" => site
      path <- "$dest/site"
      owner <- "nobody"
      group <- "nogroup"
      fileOwner <- "nobody"
      fileGroup <- "65534"
      @teardown delete
    files.dir here "content" => content
    files.copy content site
    ensure File "conf"
      path <- "$dest/site.conf"
      content <- "x"
      owner <- "65534"
      group <- "nogroup"
      @teardown delete
    ensure Link "current"
      path <- "$dest/current"
      target <- "site"
      owner <- "nobody"
      @teardown delete
MRVL
  mkdir -p "$dest"
  deploy --plan site
  check '[ $status = 0 ] && grep -q "owner: (none) -> nobody" <<<"$out" && grep -q "group: (none) -> nogroup" <<<"$out"' "planned owners: $out"
  deploy site
  check '[ $status = 0 ]' "run: $status $err"
  check '[ "$(stat -c "%u %g" "$dest/site" "$dest/site/a.html" "$dest/site/b.html" "$dest/site.conf")" = "65534 65534
65534 65534
65534 65534
65534 65534" ]' "owned: $(stat -c "%n %u %g" "$dest/site" "$dest/site/a.html" "$dest/site.conf")"
  check '[ "$(stat -c %u "$dest/current")" = 65534 ] && [ "$(stat -L -c %u "$dest/site")" = 65534 ]' "the link itself owned"
  deploy site
  check '[ $status = 0 ] && ! grep -q "set the owner\|set the group\|local: wrote\|local: created" <<<"$err"' "a rerun changes no owner: $err"
  chown 0:0 "$dest/site/a.html" "$dest/site.conf" "$dest/site"
  deploy --plan site
  check 'grep -q "file owners to set" <<<"$out" && grep -q "owner: 0 -> 65534" <<<"$out" && grep -q "owner: 0 -> nobody" <<<"$out"' "the plan finds them: $out"
  deploy site
  check 'grep -qF "local: set the owner of $dest/site/a.html to nobody" <<<"$err" && grep -qF "local: set the owner of $dest/site.conf to 65534" <<<"$err" && grep -qF "local: set the owner of $dest/site to nobody" <<<"$err"' \
    "owners put back: $err"
  check '[ "$(stat -c "%u %g" "$dest/site/a.html" "$dest/site.conf")" = "65534 65534
65534 65534" ]' "owned again"
fi

# ---- Owners an unprivileged user may not give ------------------------------------------------
newcase owner-refused
if [ "$(id -u)" != 0 ] || ! command -v setpriv >/dev/null; then
  skip "needs root and setpriv to run the program as nobody"
else
  chmod 755 "$scratch"
  mkdir -p "$dest" && chown 65534:65534 "$dest"
  # The build folder may be private to root: the unprivileged run takes copies.
  mkdir -p "$scratch/program"
  library=$(ldd "$morvel" | awk '/libmorvel\.so/ {print $3}')
  cp "$morvel" "$library" "$ostrel" "$localso" "$scratch/program/"
  script <<MRVL
  target site
    ensure File "conf"
      path <- "$dest/site.conf"
      content <- "x"
      owner <- "root"
      @teardown delete
MRVL
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  prog=("$scratch/program/$(basename "$morvel")")
  mods=(-m "$scratch/program/$(basename "$ostrel")" -m "$scratch/program/$(basename "$localso")")
  env=(env "LD_LIBRARY_PATH=$scratch/program")
  deploy --plan site
  check 'grep -q "the update would stop with" <<<"$out" && grep -qF "cannot change the owner of $dest/site.conf: Operation not permitted" <<<"$out"' \
    "the plan says it would fail: $out $err"
  deploy site
  check '[ $status = 1 ] && grep -q "Operation not permitted" <<<"$err"' "the run fails with the reason ($status): $err"
  check '[ ! -e "$dest/site.conf" ] && [ -z "$(ls -A "$dest")" ]' "nothing left: $(ls -A "$dest")"
  as=() prog=("$morvel") mods=(-m "$ostrel" -m "$localso") env=()
fi

echo "local files: $passed checks passed, $failures failed, $skipped skipped"
[ $failures = 0 ]
