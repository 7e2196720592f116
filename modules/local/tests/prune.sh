#!/usr/bin/env bash
# Trees that match their source: prune and exclude on a Directory, and diffs in plans, run with
# the real program on scratch trees.
# Usage: prune.sh MORVEL OSTREL_SO LOCAL_SO
set -uo pipefail
abs() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
morvel=$(abs "$1") ostrel=$(abs "$2") localso=$(abs "$3")
scratch=$(mktemp -d)
trap 'chmod -R u+rwx "$scratch" 2>/dev/null; rm -rf "$scratch"' EXIT
failures=0 passed=0

fail() { echo "FAIL [$case]: $*"; failures=$((failures + 1)); }
check() { if eval "$1"; then passed=$((passed + 1)); else fail "$2"; fi; }
skip() { echo "SKIP [$case]: $*"; }

# deploy ARGS...: runs morvel on the case's scripts; output in $out, log in $err, status in $status.
deploy() {
  out=$(cd "$work" && "$morvel" -d scripts -m "$ostrel" -m "$localso" "$@" 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
}

# newcase NAME: a fresh work directory with a source tree in content/.
newcase() {
  case=$1
  work=$scratch/$1
  mkdir -p "$work/scripts" "$work/content/sub" "$work/content/.git"
  printf 'hello\n' >"$work/content/a.txt"
  printf 'nested\n' >"$work/content/sub/b.txt"
  printf 'ref: main\n' >"$work/content/.git/HEAD"
  printf 'swap\n' >"$work/content/sub/.b.txt.swp"
  dest=$work/out/site
}

# The site's script: a Directory with the properties given on standard input, and the copy.
script() {
  {
    printf '  target site\n    ensure Directory "site" => dir\n      path <- "%s"\n' "$dest"
    cat
    printf '      @teardown preserve\n    files.dir "%s" "content" => content\n    files.copy content dir\n' "$work"
  } >"$work/scripts/deploy.mrvl"
}

# The items of the list titled $2 in the plan JSON $1, one a line, sorted.
plan_items() { jq -r --arg t "$2" '.targets[].changes[].lists[]? | select(.title == $t) | .items[]' <<<"$1" | sort; }
# The removed paths of the run record in file $1, one a line, sorted.
record_removed() { jq -r '.targets[].lines[].paths[]? | select(.title == "removed") | .items[]' "$1" | sort; }

# A prune removes what the source does not have, whole sub-trees and links included, and never
# what a link points to; excluded names are neither written nor removed, at any depth; the plan
# lists exactly the paths the run removes, and a rerun removes nothing. The same with the
# compare pool, without it, and with each file published as it comes.
for how in default MORVEL_LOCAL_COMPARE=serial MORVEL_LOCAL_SYNC=each; do
newcase "prune-links-and-excludes-${how//[=_]/-}"
[ "$how" = default ] || export "${how?}"
mkdir -p "$dest/old/deep" "$dest/old/.git" "$dest/sub/gone" "$dest/cache" "$work/outside/dir"
printf 'x\n' >"$dest/old/deep/x"
printf 'kept\n' >"$dest/old/.git/config"  # excluded inside a tree that goes: kept, and its parent
printf 'stale\n' >"$dest/sub/stale.txt"
printf 'y\n' >"$dest/sub/gone/y"
printf 'mine\n' >"$dest/local.swp"        # excluded at the top: kept
printf 'c\n' >"$dest/cache/c"             # "cache/" excludes the directory
printf 'c\n' >"$dest/sub/cache"           # ... and not a file of that name
printf 'target\n' >"$work/outside/file"
printf 'inside\n' >"$work/outside/dir/inside"
ln -s "$work/outside/dir" "$dest/linkdir"
ln -s "$work/outside/file" "$dest/sub/linkfile"
ln -s "$work/outside/dir" "$dest/old/deep/link"
script <<'MRVL'
      prune <- true
      exclude <- [".git", "*.swp", "cache/"]
MRVL
deploy --plan --json site
plan_json=$out
check '[ $status = 0 ]' "the plan runs ($status): $out $err"
want_removed=$(printf '%s\n' linkdir old/deep old/deep/link old/deep/x sub/cache sub/gone sub/gone/y sub/linkfile sub/stale.txt | sort)
check '[ "$(plan_items "$plan_json" "entries to remove (not in the source)")" = "$want_removed" ]' \
  "the plan lists what the prune removes: $(plan_items "$plan_json" "entries to remove (not in the source)")"
deploy --json="$work/record.json" site
check '[ $status = 0 ]' "the run succeeds ($status): $out $err"
check '[ "$(record_removed "$work/record.json")" = "$(sed "s|^|$dest/|" <<<"$want_removed" | sort)" ]' \
  "the run removes exactly what the plan listed: $(record_removed "$work/record.json")"
check 'grep -qF "local: pruned $dest: 9 entries removed" <<<"$err"' "the prune is logged with its count: $err"
check '[ "$(cat "$work/outside/file")" = target ] && [ "$(cat "$work/outside/dir/inside")" = inside ]' \
  "what the links pointed to is untouched: $(ls -R "$work/outside")"
check '[ ! -e "$dest/linkdir" ] && [ ! -L "$dest/linkdir" ] && [ ! -L "$dest/sub/linkfile" ]' "the links are gone"
check '[ "$(cat "$dest/old/.git/config")" = kept ] && [ ! -e "$dest/old/deep" ]' \
  "an excluded name inside a removed tree stays, with its parent: $(find "$dest/old")"
check '[ "$(cat "$dest/local.swp")" = mine ] && [ "$(cat "$dest/cache/c")" = c ] && [ ! -e "$dest/sub/cache" ]' \
  "excluded names are kept, a directory-only pattern keeps no file: $(find "$dest")"
check '[ ! -e "$dest/.git" ] && [ ! -e "$dest/sub/.b.txt.swp" ] && [ "$(cat "$dest/sub/b.txt")" = nested ]' \
  "excluded sources are not written, the rest is: $(find "$dest")"
deploy site
check '[ $status = 0 ] && grep -qF "local: pruned $dest: 0 entries removed" <<<"$err"' "a rerun removes nothing: $err"
deploy --check site
check '[ $status = 0 ]' "the check finds nothing to change ($status): $out"
[ "$how" = default ] || unset "${how%%=*}"
done

# Without prune nothing is removed; an exclude alone only keeps names out.
newcase exclude-without-prune
mkdir -p "$dest"
printf 'extra\n' >"$dest/extra.txt"
script <<'MRVL'
      exclude <- ".git"
MRVL
deploy site
check '[ $status = 0 ] && [ -e "$dest/extra.txt" ] && [ ! -e "$dest/.git" ] && [ -e "$dest/sub/.b.txt.swp" ]' \
  "exclude alone writes all but .git and removes nothing ($status): $err $(find "$dest")"
check '! grep -q "pruned" <<<"$err"' "no prune line without prune: $err"

# Bad input is reported at its expression, before anything changes.
newcase bad-input
while IFS='|' read -r lines want; do
  mkdir -p "$dest" && printf 'extra\n' >"$dest/extra.txt"
  printf '%b' "$lines" | script
  deploy site
  check '[ $status = 1 ] && grep -q "^  4\.[0-9]" <<<"$out" && grep -qF "$want" <<<"$out"' \
    "$lines: reported at the line ($status): $out"
  check '[ -e "$dest/extra.txt" ] && [ ! -e "$dest/a.txt" ]' "$lines: nothing changed: $(ls -a "$dest")"
done <<'CASES'
      prune <- "yes"\n|the prune of Directory site must be true or false
      prune <- 2\n|the prune of Directory site must be true or false
      exclude <- ["a//b"]\n|the exclude of Directory site: 
      exclude <- ["[abc"]\n|the exclude of Directory site: 
      exclude <- [".git", 3]\n|the exclude patterns of Directory site must be texts
CASES

# With --diff a plan shows how each file the pour would replace changes (a new file has none, a
# binary one says so in one line); the JSON has them under "diffs"; without --diff nothing.
newcase diffs
mkdir -p "$dest/sub"
printf 'hello\nold line\n' >"$dest/a.txt"
printf 'nested\n' >"$dest/sub/b.txt"
printf 'bin\0ary\n' >"$work/content/blob" && printf 'old\n' >"$dest/blob"
printf 'new\n' >"$work/content/new.txt"
script </dev/null
deploy --plan --diff site
check '[ $status = 0 ] && grep -qxF "      diff $dest/a.txt:" <<<"$out"' "the replaced file has a diff: $out"
check 'grep -qxF "        -old line" <<<"$out" && grep -qxF "        --- $dest/a.txt" <<<"$out"' "with its lines: $out"
check 'grep -qxF "      diff $dest/blob: no diff shown: the new text holds a NUL byte" <<<"$out"' "a binary file says so: $out"
check '! grep -q "diff $dest/new.txt\|diff $dest/sub/b.txt" <<<"$out"' "no diff for a new or an unchanged file: $out"
deploy --plan --diff --json site
check '[ "$(jq -r ".targets[].changes[] | select(.kind == \"files.copy\") | .diffs[] | select(.title == \"$dest/a.txt\") | .lines[4]" <<<"$out")" = "-old line" ]' \
  "the JSON has the diff's lines: $out"
deploy --plan site
check '! grep -q "diff " <<<"$out"' "no diff without --diff: $out"

# A PolicyFile's plan shows the document it would write.
newcase policy-diff
mkdir -p "$dest"
printf '{"Policies": []}\n' >"$dest/policy.json"
cat >"$work/scripts/deploy.mrvl" <<MRVL
  target site
    policy => readers
      allow "site:Read" "pages/*"
        principal "group" "everyone"
    ensure PolicyFile "grants" => grants
      dir <- "$dest"
      file <- "policy.json"
      @teardown delete
    attachPolicy grants readers
MRVL
deploy --plan --diff site
check '[ $status = 0 ] && grep -qxF "      diff $dest/policy.json:" <<<"$out" && grep -qF "+            \"site:Read\"" <<<"$out"' \
  "the policy file's diff: $out"
check 'grep -qF -- "-{\"Policies\": []}" <<<"$out"' "with the old text removed: $out"

# A prune never crosses into another file system: a mount point it does not have is kept with
# what is in it, and a directory of the source that is a mount point is poured into, never pruned.
newcase prune-keeps-mount-points
if [ "$(id -u)" != 0 ] || ! unshare -m true 2>/dev/null; then
  skip "mounting needs root and mount namespaces"
else
  mkdir -p "$dest/mnt" "$dest/sub"
  script <<'MRVL'
      prune <- true
MRVL
  unshare -m --propagation private bash -c '
    mount -t tmpfs scratch "$1/mnt" && printf "kept\n" >"$1/mnt/kept.txt" &&
      mount -t tmpfs scratch "$1/sub" && printf "theirs\n" >"$1/sub/theirs.txt" || exit 9
    cd "$2" && "$3" -d scripts -m "$4" -m "$5" --plan site >plan.out 2>plan.err
    "$3" -d scripts -m "$4" -m "$5" site >run.out 2>run.err
    echo $? >run.status
    ls "$1/mnt" "$1/sub" >after
  ' sh "$dest" "$work" "$morvel" "$ostrel" "$localso"
  status=$(cat "$work/run.status" 2>/dev/null) err=$(cat "$work/run.err" 2>/dev/null) out=$(cat "$work/plan.out" 2>/dev/null)
  check '[ "$status" = 0 ]' "the run ends well ($status): $err"
  check 'grep -qx kept.txt "$work/after" && grep -qx theirs.txt "$work/after" && grep -qx b.txt "$work/after"' \
    "nothing on another file system is pruned, and the pour goes in: $(cat "$work/after")"
  for kept in "$dest/mnt" "$dest/sub"; do
    check 'grep -qF "local: kept $kept: another file system is mounted there" <<<"$err"' "$kept is kept with a log line: $err"
  done
  check 'grep -qxF "      mount points to keep: 2" <<<"$out" && ! grep -q "entries to remove" <<<"$out"' \
    "the plan keeps them and removes nothing: $out"
fi

# A source file that cannot be read is not a file the source lacks: the prune keeps its copy.
newcase prune-keeps-unreadable-sources
script <<'MRVL'
      prune <- true
MRVL
mkdir -p "$dest"
printf 'deployed\n' >"$dest/locked"
printf 'locked\n' >"$work/content/locked" && chmod 000 "$work/content/locked"
as=() prog=("$morvel") mods=(-m "$ostrel" -m "$localso") env=()
if [ "$(id -u)" = 0 ] && command -v setpriv >/dev/null; then
  # The build folder may be private to root: the unprivileged run takes copies of the program.
  chmod 755 "$scratch" && chown -R 65534:65534 "$work/out"
  as=(setpriv --reuid=65534 --regid=65534 --clear-groups)
  mkdir -p "$scratch/program"
  library=$(ldd "$morvel" | awk '/libmorvel\.so/ {print $3}')
  cp "$morvel" "$library" "$ostrel" "$localso" "$scratch/program/"
  prog=("$scratch/program/$(basename "$morvel")")
  mods=(-m "$scratch/program/$(basename "$ostrel")" -m "$scratch/program/$(basename "$localso")")
  env=(env "LD_LIBRARY_PATH=$scratch/program")
fi
if [ "$(id -u)" != 0 ] || [ ${#as[@]} -gt 0 ]; then
  out=$(cd "$work" && "${as[@]}" "${env[@]}" "${prog[@]}" -d scripts "${mods[@]}" site 2>"$work/stderr")
  status=$?
  err=$(cat "$work/stderr")
  check '[ $status = 1 ] && [ "$(cat "$dest/locked")" = deployed ] && [ -e "$dest/a.txt" ]' \
    "the run fails and keeps the copy of the unreadable file ($status): $out $err"
else
  skip "running as root without setpriv: no file is unreadable"
fi

echo "prune and diffs: $passed checks passed, $failures failed"
[ $failures = 0 ]
