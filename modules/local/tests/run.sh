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
check '[ $status = 1 ] && grep -q "Directory has no property colour (it has path, mode, fileMode, prune, exclude, owner, group, fileOwner, fileGroup)" <<<"$out"' "unknown property reported: $out"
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
check '[ $status = 2 ]' "a directory in the way of a file stops the run with status 2, got $status"
check 'grep -q "cannot write $dest/a.txt: a directory is in the way" <<<"$out$err"' "clear error: $out $err"
check '[ -z "$(find "$dest" -name ".*morvel-*")" ]' "nothing half-written left behind"

newcase refused-names-and-links-in-destination
site_script
mkdir -p "$dest" "$work/elsewhere"
ln -s "$work/elsewhere" "$dest/sub"
deploy scripts site
check '[ $status != 0 ] && grep -q "$dest/sub is a symbolic link; refusing to follow it" <<<"$err"' "a link in the destination is not followed: $status $err"
check '[ -z "$(ls "$work/elsewhere")" ]' "nothing written through the link"
check '[ -z "$(find "$dest" -name ".morvel-*")" ] && [ ! -e "$dest/a.txt" ]' \
  "the stopped copy removed the files it had staged and published none: $(ls -A "$dest")"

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

# ---- Faults of a hostile or unlucky environment ------------------------------------------

skip() { echo "SKIP [$case]: $*"; }

copy_script() {
  script <<MRVL
  target site
    ensure Directory "site" => dir
      path <- "$dest"
      @teardown preserve${1:+
      fileMode <- \"$1\"}
    files.dir "$work" "content" => content
    files.copy content dir
MRVL
}

# Two runs deploying different versions to one destination at once: one waits for the other,
# both succeed, and the result is one whole version.
newcase concurrent-deploys
for version in one two; do
  mkdir -p "$work/$version/scripts" "$work/$version/content"
  for d in 0 1 2 3 4 5 6 7; do
    mkdir -p "$work/$version/content/d$d"
    for f in 0 1 2 3 4 5 6 7 8 9 10 11; do printf '%s\n' "$version" >"$work/$version/content/d$d/f$f"; done
  done
  cat >"$work/$version/scripts/deploy.mrvl" <<MRVL
  target site
    ensure Directory "site" => dir
      path <- "$dest"
      @teardown preserve
    files.dir "$work/$version" "content" => content
    files.copy content dir
MRVL
done
mixed=0 failed_runs=0
for round in 1 2 3 4 5; do
  rm -rf "$work/out"
  (cd "$work" && "$morvel" -d one/scripts -m "$ostrel" -m "$localso" site >"$work/one.out" 2>"$work/one.err") &
  first=$!
  (cd "$work" && "$morvel" -d two/scripts -m "$ostrel" -m "$localso" site >"$work/two.out" 2>"$work/two.err") &
  second=$!
  wait $first || failed_runs=$((failed_runs + 1))
  wait $second || failed_runs=$((failed_runs + 1))
  [ "$(cat "$dest"/d*/f* | sort -u | wc -l)" = 1 ] || mixed=$((mixed + 1))
done
check '[ $failed_runs = 0 ]' "every concurrent run succeeds, $failed_runs failed: $(cat "$work/one.err" "$work/two.err")"
check '[ $mixed = 0 ]' "$mixed of 5 rounds left a mix of both versions"
if command -v flock >/dev/null; then
  # Takes the lock of $dest for $1 seconds, as another run would, and returns once it is held.
  hold_lock() {
    rm -f "$work/held"
    flock "$dest" sh -c 'touch "$1"; exec sleep "$2"' sh "$work/held" "$1" &
    holder=$!
    for _ in $(seq 3000); do [ -e "$work/held" ] && break; sleep 0.01; done
  }
  hold_lock 1.5
  (cd "$work" && "$morvel" -d two/scripts -m "$ostrel" -m "$localso" site >"$work/two.out" 2>"$work/two.err")
  status=$?
  check '[ $status = 0 ] && grep -q "local: waiting for $dest: process [0-9]* (flock) is changing it" "$work/two.err"' \
    "a run waits for the holder and names it ($status): $(cat "$work/two.err")"
  wait $holder
  hold_lock 4
  (cd "$work" && MORVEL_LOCAL_LOCK_TIMEOUT=1 "$morvel" -d two/scripts -m "$ostrel" -m "$localso" site \
    >"$work/two.out" 2>"$work/two.err")
  status=$?
  check '[ $status = 1 ] && grep -q "local: gave up waiting for $dest after 1 s: process [0-9]* (flock) still holds its lock" "$work/two.err"' \
    "a run gives up after the timeout ($status): $(cat "$work/two.err")"
  kill $holder 2>/dev/null
  wait $holder 2>/dev/null
else
  skip "flock(1) is not installed"
fi

# Devices, named pipes and sockets in the source are skipped and never read.
newcase special-files-in-source
copy_script
mkfifo "$work/content/pipe"
exec 7<>"$work/content/pipe"  # a live writer: reading the pipe would block
specials="a named pipe"
if mknod "$work/content/zero" c 1 5 2>/dev/null; then specials="$specials;a character device"; else skip "mknod is not allowed here"; fi
if command -v python3 >/dev/null &&
  python3 -c 'import socket,sys; socket.socket(socket.AF_UNIX).bind(sys.argv[1])' "$work/content/sock"; then
  socket=yes
fi
printf 'last\n' >"$work/content/z.txt"
out=$(cd "$work" && timeout 20 "$morvel" -d scripts -m "$ostrel" -m "$localso" site 2>"$work/stderr")
status=$?
err=$(cat "$work/stderr")
exec 7>&-
check '[ $status = 0 ]' "special files do not fail or hang the run ($status): $err"
check '[ "$(cat "$dest/z.txt")" = last ] && [ ! -e "$dest/pipe" ] && [ ! -e "$dest/zero" ] && [ ! -e "$dest/sock" ]' \
  "only regular files are deployed: $(ls "$dest")"
IFS=';' read -ra kinds <<<"$specials"
for kind in "${kinds[@]}"; do check 'grep -q "local: skipped $work/content/[a-z]*: $kind" <<<"$err"' "$kind is logged: $err"; done
[ -n "${socket:-}" ] && check 'grep -q "could not open $work/content/sock: a socket is not a file (skipped)" <<<"$err"' "the socket is logged: $err"

# A name of 250 bytes, and a link to a directory in the source.
newcase long-names-and-directory-links
copy_script
long=$(printf 'n%.0s' $(seq 250))
printf 'long\n' >"$work/content/$long"
ln -s sub "$work/content/current"
printf 'last\n' >"$work/content/z.txt"
deploy scripts site
check '[ $status = 0 ] && [ "$(cat "$dest/$long")" = long ] && [ "$(cat "$dest/z.txt")" = last ]' \
  "every valid name is deployed ($status): $err"
check '[ ! -e "$dest/current" ] && grep -q "local: skipped $work/content/current: a symbolic link to a directory" <<<"$err"' \
  "a link to a directory is skipped with a log line: $err"

# A run killed while it writes leaves a private temporary file; the next run removes it.
newcase killed-run-leftovers
copy_script
rm -r "$work/content/"*
fallocate -l 2G "$work/content/big"  # allocated (a sparse file is copied at once): its temporary file is the only one the run makes
(cd "$work" && exec "$morvel" -d scripts -m "$ostrel" -m "$localso" site >/dev/null 2>&1) &
runner=$!
for _ in $(seq 3000); do
  leftover=$(find "$dest" -name '.morvel-*.tmp' 2>/dev/null | head -1)
  [ -n "$leftover" ] && break
  sleep 0.01
done
kill -KILL $runner 2>/dev/null
wait $runner 2>/dev/null
rm -f "$work/content/big"
check '[ -n "$leftover" ] && [ -f "$leftover" ] && [ "$(stat -c %a "$leftover")" = 600 ]' "the killed run left a private temporary file: [$leftover] $(ls -la "$dest" 2>&1)"
printf 'x' >"$dest/.b.txt.morvel-Ab12Cd"  # as earlier versions named them
deploy scripts site
check '[ $status = 0 ] && [ -z "$(find "$dest" -name ".*morvel-*")" ]' "the next run removes every leftover: $(find "$dest")"
check 'grep -q "local: removed $leftover, left behind by an interrupted run" <<<"$err"' "and says so: $err"

# Paths that name no place are refused where they are written, before anything changes.
newcase refused-policy-dir-and-nul
probe="/morvel-probe-$$.json"
script <<MRVL
  target site
    ensure PolicyFile "grants"
      dir <- ""
      file <- "${probe#/}"
      @teardown delete
MRVL
deploy scripts site
check '[ $status = 1 ] && [ ! -e "$probe" ]' "an empty dir writes nothing at the root ($status)"
rm -f "$probe"
check 'grep -q "3.8 *the dir of PolicyFile grants must be an absolute path: $" <<<"$out"' "positioned report: $out"
script <<MRVL
  target site
    ensure PolicyFile "relative"
      dir <- "some/where"
      file <- "p.json"
      @teardown delete
MRVL
deploy scripts site
check 'grep -q "the dir of PolicyFile relative must be an absolute path: some/where" <<<"$out"' "relative dir refused: $out"
printf '  target site\n    ensure Directory "d"\n      path <- "%s/out/a\0b"\n      @teardown preserve\n' "$work" \
  >"$work/scripts/deploy.mrvl"
deploy scripts site
check '[ $status = 1 ] && [ ! -e "$work/out/a" ]' "a path with a NUL makes nothing ($status)"
check '[ "$(grep -c "the path of Directory d must not contain a NUL byte" <<<"$out")" = 1 ]' "reported once: $out"
script <<'MRVL'
  target site
    ensure Directory "rel"
      path <- "relative/dir"
      @teardown delete
MRVL
deploy scripts site
check '[ "$(grep -c "the path of Directory rel must be absolute" <<<"$out")" = 1 ]' "a bad path is reported once: $out"

# Permission bits: a new file takes the source's, a replaced file keeps its own, fileMode fixes them.
newcase permissions
copy_script
printf 'secret\n' >"$work/content/secret" && chmod 600 "$work/content/secret"
printf '#!/bin/sh\n' >"$work/content/run.sh" && chmod 755 "$work/content/run.sh"
deploy scripts site
check '[ "$(stat -c %a "$dest/secret" "$dest/run.sh")" = "600
755" ]' "the source's bits: $(stat -c %a "$dest/secret" "$dest/run.sh")"
chmod 640 "$dest/a.txt"
printf 'changed\n' >"$work/content/a.txt"
deploy scripts site
check '[ "$(cat "$dest/a.txt")" = changed ] && [ "$(stat -c %a "$dest/a.txt")" = 640 ]' "a replaced file keeps its mode"
copy_script 0640
deploy scripts site
check '[ $status = 0 ] && [ "$(stat -c %a "$dest/secret" "$dest/run.sh" "$dest/sub/b.txt" | sort -u)" = 640 ]' \
  "fileMode applies to every file ($status): $err"

# A file that cannot be read fails the run, after everything else was copied.
newcase unreadable-source
copy_script
printf 'locked\n' >"$work/content/locked" && chmod 000 "$work/content/locked"
as=()
if [ "$(id -u)" = 0 ]; then
  if command -v setpriv >/dev/null; then
    chmod 755 "$scratch" && mkdir -p "$work/out" && chown -R 65534:65534 "$work/out"
    as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  fi
fi
if [ "$(id -u)" != 0 ] || [ ${#as[@]} -gt 0 ]; then
  # The build folder may be private to root (a clone in a mktemp folder): the unprivileged run
  # takes copies of the program, its library and the modules from the scratch folder.
  prog=("$morvel") mods=(-m "$ostrel" -m "$localso") env=()
  if [ ${#as[@]} -gt 0 ]; then
    mkdir -p "$scratch/program"
    library=$(ldd "$morvel" | awk '/libmorvel\.so/ {print $3}')
    cp "$morvel" "$library" "$ostrel" "$localso" "$scratch/program/"
    prog=("$scratch/program/$(basename "$morvel")")
    mods=(-m "$scratch/program/$(basename "$ostrel")" -m "$scratch/program/$(basename "$localso")")
    env=(env "LD_LIBRARY_PATH=$scratch/program")
  fi
  out=$(cd "$work" && "${as[@]}" "${env[@]}" "${prog[@]}" -d scripts "${mods[@]}" site 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
  check '[ $status = 1 ] && [ "$(cat "$dest/sub/b.txt")" = nested ]' "the run fails after copying the rest ($status): $out $err"
  check 'grep -q "could not open $work/content/locked: Permission denied" <<<"$err"' "the log gives the reason: $err"
  check 'grep -q "files.copy: 1 files of the source could not be opened; the copy is incomplete" <<<"$out"' "reported: $out"
else
  skip "running as root without setpriv: no file is unreadable"
fi

# Renames are made durable: content is synced before any rename, and each directory after its
# files were renamed into it (by an fsync of it, or a syncfs of its file system), in every way
# of syncing.
newcase directories-synced
copy_script
if command -v strace >/dev/null; then
  for how in each syncfs threads; do
    rm -rf "$dest"
    (cd "$work" && MORVEL_LOCAL_SYNC=$how strace -f -y -o "$work/trace" \
      -e trace=fsync,fdatasync,syncfs,rename,renameat,renameat2 \
      "$morvel" -d scripts -m "$ostrel" -m "$localso" site >/dev/null 2>&1)
    check '[ "$(cat "$dest/sub/b.txt")" = nested ]' "$how: deployed"
    first=$(grep -n "rename" "$work/trace" | head -1 | cut -d: -f1)
    check '[ -n "$first" ] && head -n "$first" "$work/trace" | grep -Eq "fsync\([0-9]+<$dest/.morvel-|syncfs\("' \
      "$how: content is synced before the first rename: $(cat "$work/trace")"
    for d in "$dest" "$dest/sub"; do
      last=$(grep -n "rename.*<$d>" "$work/trace" | tail -1 | cut -d: -f1)
      check '[ -n "$last" ] && tail -n +"$last" "$work/trace" | grep -Eq "fsync\([0-9]+<$d>[ )]|syncfs\("' \
        "$how: $d is synced after its last rename: $(cat "$work/trace")"
    done
  done
else
  skip "strace is not installed"
fi

# A source named as the module's own temporary files is skipped, never deployed: a later run
# would sweep it as a leftover and write it again, for ever.
newcase temporary-names-in-source
copy_script
reserved=(".morvel-abcdefghij12.tmp" ".a.txt.morvel-Ab12cD")
for name in "${reserved[@]}"; do printf 'mine\n' >"$work/content/$name"; done
deploy scripts site
check '[ $status = 0 ] && [ "$(cat "$dest/a.txt")" = hello ]' "the rest is deployed ($status): $err"
for name in "${reserved[@]}"; do
  check '[ ! -e "$dest/$name" ] && grep -qF "local: skipped $work/content/$name: a name this module keeps for its temporary files" <<<"$err"' \
    "$name is skipped with a log line: $err"
done
deploy scripts --check site
check '[ $status = 0 ]' "the next check finds nothing to do ($status): $out $err"
deploy scripts --plan --verbose site
check 'grep -q "named as this module.s temporary files" <<<"$out" && grep -qF "$work/content/.morvel-abcdefghij12.tmp" <<<"$out"' \
  "the plan lists the skipped sources: $out"

# A PolicyFile whose dir is a symbolic link is refused as a Directory's path is: nothing is
# written or removed through the link.
newcase policyfile-dir-is-a-link
mkdir -p "$work/outside" "$work/out"
ln -s "$work/outside" "$work/out/link"
script <<MRVL
  target site
    ensure PolicyFile "grants" => grants
      dir <- "$work/out/link"
      file <- "policy.json"
      @teardown delete
MRVL
for args in site "--plan site" "--teardown site"; do
  printf 'theirs\n' >"$work/outside/policy.json"
  deploy scripts $args
  check '[ $status != 0 ] && grep -qF "PolicyFile grants: $work/out/link exists and is not a directory" <<<"$out$err"' \
    "$args: the link is refused ($status): $out $err"
  check '[ "$(cat "$work/outside/policy.json" 2>&1)" = theirs ]' "$args: nothing changes through the link"
done

# A Directory under a file: nothing is there yet, and the plan says that the update would stop,
# as it does (on this machine as on a group's); there is nothing to tear down. (A path that is
# itself a file is refused when the line is examined.)
newcase directory-under-a-file
mkdir -p "$work/out"
printf 'x\n' >"$work/out/file"
script <<MRVL
  target site
    ensure Directory "site"
      path <- "$work/out/file/sub"
      @teardown delete
MRVL
deploy scripts --plan site
check '[ $status = 0 ] && grep -qF "the update would stop with: 1" <<<"$out" && grep -qF "cannot create the directory $work/out/file" <<<"$out"' \
  "the plan says the update would stop ($status): $out $err"
deploy scripts site
check '[ $status = 1 ] && grep -qF "local: cannot create the directory $work/out/file/sub" <<<"$err" && [ "$(cat "$work/out/file")" = x ]' \
  "the update stops ($status): $err"
deploy scripts --plan --teardown site
check '[ $status = 0 ] && ! grep -q "Directory site" <<<"$out"' "there is nothing to tear down ($status): $out $err"
deploy scripts --teardown site
check '[ $status = 0 ]' "the teardown does nothing ($status): $err"

# Teardown never crosses into another file system mounted in the tree, nor into a bind mount
# (of the same device too): mount points are kept, with what is in them and their parents.
newcase teardown-keeps-mount-points
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  skip "mounting needs root and mount namespaces"
else
  mkdir -p "$dest/mnt" "$dest/sub/bind" "$dest/gone/deeper" "$work/outside" "$work/out/empty"
  printf 'x\n' >"$dest/a.txt"
  printf 'x\n' >"$dest/sub/other.txt"
  printf 'x\n' >"$dest/gone/deeper/f"
  printf 'precious\n' >"$work/outside/precious.txt"
  script <<MRVL
  target site
    ensure Directory "empty"
      path <- "$work/out/empty"
      @teardown empty
    ensure Directory "site"
      path <- "$dest"
      @teardown delete
MRVL
  # In a mount namespace of its own, so the mounts vanish with it whatever happens.
  unshare -m --propagation private bash -c '
    mount -t tmpfs scratch "$1/mnt" && printf "kept\n" >"$1/mnt/kept.txt" &&
      mount --bind "$2/outside" "$1/sub/bind" && mount -t tmpfs scratch "$2/out/empty" || exit 9
    cd "$2" && "$3" -d scripts -m "$4" -m "$5" --plan --teardown site >plan.out 2>plan.err
    "$3" -d scripts -m "$4" -m "$5" --teardown site >down.out 2>down.err
    echo $? >down.status
    ls -a "$1/mnt" >mnt.after
  ' sh "$dest" "$work" "$morvel" "$ostrel" "$localso"
  status=$(cat "$work/down.status" 2>/dev/null) err=$(cat "$work/down.err" 2>/dev/null) out=$(cat "$work/plan.out" 2>/dev/null)
  check '[ "$status" = 0 ]' "teardown ends well ($status): $err"
  check '[ "$(cat "$work/outside/precious.txt")" = precious ] && grep -q kept.txt "$work/mnt.after"' \
    "nothing under a mount point is removed: $(ls -a "$work/outside") / $(cat "$work/mnt.after")"
  check '[ ! -e "$dest/a.txt" ] && [ ! -e "$dest/sub/other.txt" ] && [ ! -e "$dest/gone" ]' "the rest is removed: $err"
  for kept in "$dest/mnt" "$dest/sub/bind" "$work/out/empty"; do
    check 'grep -qF "local: kept $kept: another file system is mounted there" <<<"$err"' "$kept is kept with a log line: $err"
  done
  check 'grep -qF "local: kept $dest: it holds a mount point" <<<"$err"' "the directory above is kept with a line: $err"
  check 'grep -q "mount points to keep" <<<"$out" && grep -q "sub/bind" <<<"$out" && ! grep -q "precious\|kept.txt" <<<"$out" && grep -q "gone/deeper/f" <<<"$out"' \
    "the plan keeps the mount points and lists the rest: $out $(cat "$work/plan.err")"
fi

# A malformed MORVEL_LOCAL_* value stops the run before anything changes (status 2), naming
# the variable and what it takes; set in the environment or by an environment file.
newcase malformed-settings
copy_script
bad=("MORVEL_LOCAL_COMPARE=abc" "MORVEL_LOCAL_COMPARE=-1" "MORVEL_LOCAL_COMPARE=17" "MORVEL_LOCAL_COMPARE=2 "
  "MORVEL_LOCAL_SYNC=fsync" "MORVEL_LOCAL_SYNC=Each" "MORVEL_LOCAL_LOCK_TIMEOUT=30s"
  "MORVEL_LOCAL_LOCK_TIMEOUT=-1" "MORVEL_LOCAL_LOCK_TIMEOUT=2s" "MORVEL_LOCAL_LOCK_TIMEOUT=86401"
  "MORVEL_LOCAL_LOCK_TIMEOUT=+5" "MORVEL_LOCAL_LOCK_TIMEOUT=99999999999999999999")
for setting in "${bad[@]}"; do
  name=${setting%%=*}
  out=$(cd "$work" && env "$setting" "$morvel" -d scripts -m "$ostrel" -m "$localso" site 2>"$work/stderr")
  status=$? err=$(cat "$work/stderr")
  check '[ $status = 2 ] && grep -q "local: $name must be " <<<"$out$err" && [ ! -e "$work/out" ]' \
    "\"$setting\" stops the run before it changes anything ($status): $out $err"
done
printf 'MORVEL_LOCAL_LOCK_TIMEOUT=30s\n' >"$work/scripts/dev.envs"
deploy scripts -e dev site
check '[ $status = 2 ] && grep -q "local: MORVEL_LOCAL_LOCK_TIMEOUT must be a whole number of seconds from 0 to 86400" <<<"$out$err" && [ ! -e "$work/out" ]' \
  "a malformed value from an environment file stops the run ($status): $out $err"
for setting in MORVEL_LOCAL_COMPARE=serial MORVEL_LOCAL_COMPARE=0 MORVEL_LOCAL_COMPARE=16 MORVEL_LOCAL_COMPARE= \
  MORVEL_LOCAL_SYNC=syncfs MORVEL_LOCAL_SYNC=each MORVEL_LOCAL_LOCK_TIMEOUT=0 MORVEL_LOCAL_LOCK_TIMEOUT=86400; do
  rm -rf "$work/out"
  out=$(cd "$work" && env "$setting" "$morvel" -d scripts -m "$ostrel" -m "$localso" site 2>"$work/stderr")
  status=$? err=$(cat "$work/stderr")
  check '[ $status = 0 ] && [ "$(cat "$dest/a.txt")" = hello ]' "\"$setting\" is taken ($status): $out $err"
done

# What is in the way ends the run with one status, either way round, compared on the spot or
# in the pool: a directory where a file goes, a file where a directory goes.
newcase in-the-way
copy_script
for compare in serial 2; do
  for way in "directory:a.txt" "file:sub"; do
    rm -rf "$work/out" && mkdir -p "$dest"
    if [ "${way%%:*}" = directory ]; then mkdir "$dest/${way#*:}"; else printf 'x\n' >"$dest/${way#*:}"; fi
    out=$(cd "$work" && MORVEL_LOCAL_COMPARE=$compare "$morvel" -d scripts -m "$ostrel" -m "$localso" site 2>"$work/stderr")
    status=$? err=$(cat "$work/stderr")
    check '[ $status = 2 ] && grep -q "$dest/${way#*:}" <<<"$out$err"' "$compare: a ${way%%:*} in the way of ${way#*:} ends with 2 ($status): $out $err"
  done
done

# A full disk stops the copy; the summary still tells what was published before the stop.
newcase full-disk
copy_script
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  skip "mounting a small file system needs root and mount namespaces"
else
  for i in 1 2 3 4 5 6 7 8; do head -c 40000 /dev/zero >"$work/content/big$i"; done
  mkdir -p "$dest"
  unshare -m --propagation private bash -c '
    mount -t tmpfs -o size=128k scratch "$1" || exit 9
    cd "$2" && "$3" -d scripts -m "$4" -m "$5" site >run.out 2>run.err
    echo $? >run.status
  ' sh "$dest" "$work" "$morvel" "$ostrel" "$localso"
  status=$(cat "$work/run.status" 2>/dev/null) err=$(cat "$work/run.err" 2>/dev/null)
  check '[ "$status" = 1 ] && grep -q "No space left on device" <<<"$err"' "the full disk stops the run ($status): $err"
  check 'grep -Eq "local: copied into $dest: [0-9]+ written, 0 unchanged, [0-9]+ bytes" <<<"$err" && [ "$(grep -n "copied into" <<<"$err" | cut -d: -f1)" -lt "$(grep -n "No space" <<<"$err" | cut -d: -f1)" ]' \
    "the summary comes before the stop: $err"
fi

# An append-only directory lets a temporary file be made but never removed: the run says so
# instead of keeping it without a word.
newcase append-only-directory
copy_script
mkdir -p "$dest"
printf 'old\n' >"$dest/a.txt"
printf 'half\n' >"$dest/.morvel-abcdefabcdef.tmp"
if ! chattr +a "$dest" 2>/dev/null; then
  skip "chattr +a is not supported here"
else
  deploy scripts site
  chattr -a "$dest"
  check '[ $status = 1 ] && grep -q "local: cannot write $dest/a.txt: Operation not permitted" <<<"$err"' \
    "the write is refused ($status): $err"
  check 'grep -qF "local: cannot remove $dest/.morvel-abcdefabcdef.tmp, left behind by an interrupted run: Operation not permitted" <<<"$err"' \
    "the temporary it cannot remove is told: $err"
fi

echo "local deployments: $passed checks passed, $failures failed"
[ $failures = 0 ]
