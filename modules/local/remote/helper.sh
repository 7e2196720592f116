# The remote steps of the local kinds, run by the remote shell as
#   sh -c 'THIS PROGRAM' morvel [--no-wait] [--look] STEP OPERAND...
# with every word single-quoted by the caller (the program is embedded in the module when it is
# built). Operands are paths the caller has already cleaned (absolute, no "." or ".." levels);
# they are only ever used as quoted "$variables" after "--". What changed goes to standard
# output, one word a line; a failure is one line on standard error and exit status 1.
# --look: the step changes nothing and says what it would find and do instead (plans ask this);
# every step that changes something has this mode, and examine and attrs only look.
# --no-wait: a lock that another process holds ends the step at once with "morvel-busy: HOLDER"
# on standard error and status 75, so that the caller can say who it waits for before it runs
# the step again.
set -u
nowait='' look=''
while :; do
  case ${1:-} in
  --no-wait) nowait=1 ;;
  --look) look=1 ;;
  *) break ;;
  esac
  shift
done
step=$1
shift
fail() { printf '%s\n' "$*" >&2; exit 1; }
# Sets $me to the user this step runs as (its effective id), once, read from /proc without a
# process of its own.
me=
user_id() {
  [ -z "$me" ] || return 0
  while read -r key _ effective _; do
    if [ "$key" = Uid: ]; then me=$effective; break; fi
  done </proc/self/status
  [ -n "$me" ] || me=$(id -u)
}
# Who holds the flock of $1, from /proc/locks: "process PID (NAME)", or "another process".
holder() {
  # shellcheck disable=SC2046 # the device and inode numbers are meant to be split
  set -- $(stat -c '%d %i' -- "$1" 2>/dev/null) 0 0
  key=$(printf '%02x:%02x:%s' $((($1 >> 8) & 4095)) $((($1 & 255) | (($1 >> 12) & 1048320))) "$2")
  while read -r _ type _ _ pid where _; do
    if [ "$type" != FLOCK ] || [ "$where" != "$key" ]; then continue; fi
    name=$(cat "/proc/$pid/comm" 2>/dev/null) || name=
    printf 'process %s%s' "$pid" "${name:+ ($name)}"
    return
  done </proc/locks
  printf 'another process'
}
# Holds the lock of directory $1 (the same one a pour, and a local run, holds) until the step
# ends; $2 is how a failure is told (fail, or mark in receive).
lock() {
  exec 9<"$1" || ${2:-fail} "cannot open $1"
  flock -n 9 && return
  if [ -n "$nowait" ]; then printf 'morvel-busy: %s\n' "$(holder "$1")" >&2; exit 75; fi
  flock -w 300 9 || ${2:-fail} "gave up waiting for $1 after 300 s: $(holder "$1") still holds its lock"
}
# Whether $1 is a temporary an interrupted run left: a regular file, not a link, of this user,
# with no other link and the bits 0600 that rsync and the module give a temporary while it is
# written; or a symbolic link of this user that the local module made under its own temporary
# name (".morvel-" 12 letters or digits ".tmp") before renaming it into place. The
# caller has checked the name.
leftover() {
  user_id
  if [ -L "$1" ]; then
    case ${1##*/} in .morvel-????????????.tmp) ;; *) return 1 ;; esac
    [ "$(stat -c %u -- "$1" 2>/dev/null)" = "$me" ]
  else
    [ -f "$1" ] && [ "$(stat -c '%u %h %a' -- "$1" 2>/dev/null)" = "$me 1 600" ]
  fi
}
# The candidates below directory $1 for leftover, relative, each as its type ("f" a file, "l" a
# link), a space and the name, ended by a NUL: rsync's ".NAME.XXXXXX", the helper's
# ".NAME.morvel-XXXXXX" and the local module's ".morvel-XXXXXXXXXXXX.tmp". The caller keeps
# only those in directories its pour writes and never a name its source holds. With a second
# operand ("first"), only whether there is one: "x" for the first, and the search ends there.
leftover_candidates() {
  if [ -d "$1" ] && [ ! -L "$1" ]; then
    user_id
    if [ -n "${2:-}" ]; then set -- "$1" -printf x -quit; else set -- "$1" -printf '%y %P\0'; fi
    under=$1
    shift
    find "$under" -mindepth 1 \( \( -type f -links 1 -user "$me" -perm 0600 \
      \( -name '.*.??????' -o -name '.*.morvel-??????' -o -name '.morvel-????????????.tmp' \) \) -o \
      \( -type l -user "$me" -name '.morvel-????????????.tmp' \) \) "$@" 2>/dev/null || true
  fi
}
# Makes a new empty file of the bits 0600 in directory $1 under the module's one temporary name,
# ".morvel-" 12 lower-case letters or digits ".tmp" (the name local runs give theirs, which
# every sweep knows and a pour refuses as a source name), and says its path. The name is made
# exclusively (noclobber: an existing name, a link included, is never opened) and checked.
temporary() {
  user_id
  for _ in 1 2 3 4 5 6 7 8; do
    t="$1/.morvel-$(LC_ALL=C tr -dc abcdefghijklmnopqrstuvwxyz0123456789 </dev/urandom | head -c 12).tmp"
    if (umask 077 && set -C && : >"$t") 2>/dev/null && [ -f "$t" ] && [ ! -L "$t" ] &&
       [ "$(stat -c '%u %h' -- "$t" 2>/dev/null)" = "$me 1" ]; then
      printf '%s\n' "$t"
      return 0
    fi
  done
  return 1
}
# The mount points strictly below directory $1, one a line, from this session's mount table
# (mount points and bind mounts alike; names with a newline are not listed).
mounts_below() {
  awk -v top="$1/" '
    function decode(s,  out, i) {
      out = ""
      for (i = 1; i <= length(s); i++) {
        if (substr(s, i, 1) == "\\" && substr(s, i + 1, 3) ~ /^[0-7][0-7][0-7]$/) {
          out = out sprintf("%c", substr(s, i + 1, 1) * 64 + substr(s, i + 2, 1) * 8 + substr(s, i + 3, 1))
          i += 3
        } else out = out substr(s, i, 1)
      }
      return out
    }
    { m = decode($5); if (index(m, top) == 1 && m != top && index(m, "\n") == 0) print m }' /proc/self/mountinfo
}
# Whether one of $mounts is $1 itself (with $2 "="), or below $1 (with $2 "/").
mount_at() {
  printf '%s\n' "$mounts" | {
    while IFS= read -r m; do
      case $2$m in "=$1" | "/$1"/*) exit 0 ;; esac
    done
    exit 1
  }
}
# Removes everything inside directory $1 except the mount points in $mounts and the
# directories that lead to them; "kept M" for each mount point.
empty_around_mounts() {
  for entry in "$1"/* "$1"/.[!.]* "$1"/..?*; do
    [ -e "$entry" ] || [ -L "$entry" ] || continue
    if mount_at "$entry" =; then echo "kept $entry"; continue; fi
    if [ -d "$entry" ] && [ ! -L "$entry" ] && mount_at "$entry" /; then
      empty_around_mounts "$entry"
    else
      rm -rf -- "$entry" || fail "cannot remove $entry"
    fi
  done
}
# PATH BITS UID GID (each empty: kept): gives what is at PATH the owner, group and bits that
# differ, never through a link (a link gets its own owner, never bits); says "owner", "group"
# and "mode" for each it changed.
set_attributes() {
  now=$(stat -c '%u %g %a' -- "$1") || fail "cannot examine $1"
  now_uid=${now%% *} now=${now#* }
  now_gid=${now%% *} now_bits=${now#* }
  if [ -n "$3" ] && [ "$now_uid" != "$3" ]; then chown -h -- "$3" "$1" || fail "cannot change the owner of $1"; echo owner; fi
  if [ -n "$4" ] && [ "$now_gid" != "$4" ]; then chgrp -h -- "$4" "$1" || fail "cannot change the owner of $1"; echo group; fi
  if [ -n "$2" ] && [ ! -L "$1" ] && [ "$((0$now_bits))" -ne "$((0$2))" ]; then
    chmod -- "$2" "$1" || fail "cannot change the mode of $1"
    echo mode
  fi
}
case $step in
examine)
  # PATH...: for each path, what is there, never following a link: "missing", or "KIND BITS UID
  # GID" (KIND: dir, file, link or other; BITS in octal) and, for a link, its target on the next
  # line.
  for path in "$@"; do
    if [ -L "$path" ]; then kind='link'
    elif [ -d "$path" ]; then kind='dir'
    elif [ -f "$path" ]; then kind='file'
    elif [ -e "$path" ]; then kind='other'
    else echo missing; continue
    fi
    owner=$(stat -c '%a %u %g' -- "$path") || fail "cannot examine $path"
    printf '%s %s\n' "$kind" "$owner"
    if [ "$kind" = link ]; then
      target=$(readlink -- "$path") || fail "cannot read the link $path"
      printf '%s\n' "$target"
    fi
  done ;;
mkdirs)
  # PATH MODE: creates every missing level ("created N" for level N), then sets MODE when given
  # and different ("mode"). --look: "missing N" for the first missing level (every level below
  # it is missing too), "blocked N" for a level that is not a directory, and then "mode BITS"
  # of the path when it exists.
  path=$1 mode=${2:-} made='' level=0 rest=${path#/}
  if [ -z "$look" ] && { [ -L "$path" ] || { [ -e "$path" ] && [ ! -d "$path" ]; }; }; then
    fail "$path exists and is not a directory"
  fi
  while :; do
    part=${rest%%/*}
    made=$made/$part
    level=$((level + 1))
    if [ -n "$look" ]; then
      if [ ! -L "$made" ] && [ ! -e "$made" ]; then echo "missing $level"; exit 0; fi
      if [ ! -d "$made" ]; then echo "blocked $level"; exit 0; fi
    elif mkdir -- "$made" 2>/dev/null; then echo "created $level"
    elif [ ! -d "$made" ]; then fail "cannot create the directory $made"
    fi
    [ "$rest" = "$part" ] && break
    rest=${rest#*/}
  done
  if [ -n "$look" ]; then echo "mode $(stat -c %a -- "$path")"; exit 0; fi
  [ -L "$path" ] && fail "$path exists and is not a directory"
  if [ -n "$mode" ]; then
    now=$(stat -c %a -- "$path") || fail "cannot examine $path"
    if [ "$((0$now))" -ne "$((0$mode))" ]; then
      chmod -- "$mode" "$path" || fail "cannot change the mode of $path"
      echo mode
    fi
  fi ;;
rmdir)
  # PATH HOW (empty or delete). --look: what it would find, "missing", "notdir", or "dir" and
  # then every entry, relative, and every mount point below it, absolute (so a line that begins
  # with "/" is a mount point).
  path=$1 how=${2:-}
  if [ -n "$look" ]; then
    if [ ! -L "$path" ] && [ ! -e "$path" ]; then echo missing
    elif [ -L "$path" ] || [ ! -d "$path" ]; then echo notdir
    else echo dir; find "$path" -mindepth 1 -printf '%P\n' || fail "cannot list $path"; mounts_below "$path"
    fi
    exit 0
  fi
  if [ ! -L "$path" ] && [ ! -e "$path" ]; then exit 0; fi
  if [ -L "$path" ] || [ ! -d "$path" ]; then fail "$path exists and is not a directory"; fi
  lock "$path"
  if [ "$how" = empty ]; then
    if rmdir -- "$path" 2>/dev/null; then echo removed
    elif [ -n "$(ls -A -- "$path")" ]; then echo kept
    else fail "cannot remove $path"
    fi
  else
    # Never into another file system or a bind mount: those are kept, with what leads to them.
    mounts=$(mounts_below "$path")
    if [ -z "$mounts" ]; then
      rm -rf -- "$path" || fail "cannot remove $path"
      echo removed
    else
      empty_around_mounts "$path"
      echo emptied
    fi
  fi ;;
write)
  # DIR NAME [ONLY], the content on standard input. ONLY "missing": only where nothing is at
  # the path yet; "compare": only say "unchanged" or "differs", creating nothing (an unchanged
  # file costs no temporary and leaves the directory's time alone). Temporaries that an
  # interrupted write left in DIR are removed first ("swept PATH"): the module's own form, and
  # ".NAME.morvel-XXXXXX" of this file, as earlier versions named them. A replaced file keeps
  # its mode, owner, ACL and extended attributes. --look: "missing", or "present" and then the
  # content of DIR/NAME.
  dir=$1 name=$2 only=${3:-}
  if [ -n "$look" ]; then
    if [ -L "$dir/$name" ] || [ -e "$dir/$name" ]; then
      echo present
      cat -- "$dir/$name" || fail "cannot read $dir/$name"
    else echo missing
    fi
    exit 0
  fi
  if [ -L "$dir" ]; then fail "$dir is a symbolic link; refusing to follow it"; fi
  [ -d "$dir" ] || fail "cannot write $dir/$name: $dir is not a directory"
  lock "$dir"
  for old in "$dir"/.morvel-????????????.tmp "$dir/.$name".morvel-??????; do
    case ${old##*/} in
    .morvel-*.tmp) case ${old##*/.morvel-} in *[!a-z0-9]*.tmp) continue ;; esac ;;
    *) case ${old##*.morvel-} in *[!A-Za-z0-9]*) continue ;; esac ;;
    esac
    if leftover "$old" && rm -f -- "$old"; then echo "swept $old"; fi
  done
  if [ "$only" = missing ] && { [ -L "$dir/$name" ] || [ -e "$dir/$name" ]; }; then echo unchanged; exit 0; fi
  if [ -d "$dir/$name" ] && [ ! -L "$dir/$name" ]; then fail "cannot write $dir/$name: a directory is in the way"; fi
  if [ "$only" = compare ]; then
    if [ -f "$dir/$name" ] && [ ! -L "$dir/$name" ] && cmp -s -- - "$dir/$name"; then echo unchanged; else echo differs; fi
    exit 0
  fi
  temp=$(temporary "$dir") || fail "cannot write $dir/$name"
  trap 'rm -f -- "$temp"' EXIT
  cat >"$temp" || fail "cannot write $dir/$name"
  if [ -f "$dir/$name" ] && [ ! -L "$dir/$name" ] && cmp -s -- "$temp" "$dir/$name"; then
    echo unchanged
  else
    if [ -f "$dir/$name" ] && [ ! -L "$dir/$name" ]; then
      cp --attributes-only --preserve=mode,ownership,xattr -- "$dir/$name" "$temp" ||
        fail "cannot write $dir/$name: cannot keep the mode, owner, ACL and extended attributes of the file it replaces"
    else
      chmod 0644 -- "$temp" || fail "cannot write $dir/$name"
    fi
    mv -fT -- "$temp" "$dir/$name" || fail "cannot write $dir/$name"
    echo written
  fi ;;
chmod)
  # PATH MODE: sets MODE when it differs ("mode"; with --look: when it would); a link is
  # refused, never followed.
  if [ -L "$1" ]; then fail "$1 is a symbolic link; refusing to follow it"; fi
  now=$(stat -c %a -- "$1") || fail "cannot examine $1"
  if [ "$((0$now))" -ne "$((0$2))" ]; then
    [ -n "$look" ] || chmod -- "$2" "$1" || fail "cannot change the mode of $1"
    echo mode
  fi ;;
remove)
  if [ -L "${1%/*}" ]; then fail "${1%/*} is a symbolic link; refusing to follow it"; fi
  if [ -d "$1" ] && [ ! -L "$1" ]; then fail "cannot remove $1: Is a directory"; fi
  if [ -L "$1" ] || [ -e "$1" ]; then rm -f -- "$1" || fail "cannot remove $1"; echo removed; fi ;;
receive)
  # ROOT COUNT DIR... LEFT LEFTOVER... then rsync's own arguments: run as rsync's remote
  # program, so that the checks, the removal of the leftovers (relative to ROOT, as the caller
  # chose them among the candidates) and the transfer happen under one lock. LEFT is how many
  # leftovers follow, or "?" or "list" with none following (below). Failures are marked for the
  # caller, who finds them among rsync's own messages, and so is every leftover removed
  # ("morvel-removed: N" for the Nth). --look ROOT: the candidates for leftovers below ROOT (see
  # leftover_candidates); a planned pour is rsync's --dry-run through this step.
  root=$1
  if [ -n "$look" ]; then leftover_candidates "$root"; exit 0; fi
  count=$2
  shift 2
  mark() { fail "morvel: $*"; }
  if [ -L "$root" ]; then mark "$root is a symbolic link; refusing to follow it"; fi
  [ -d "$root" ] || mark "cannot copy into $root: it is not a directory"
  lock "$root" mark
  while [ "$count" -gt 0 ]; do
    sub=$1
    shift
    count=$((count - 1))
    if [ -L "$root/$sub" ]; then mark "$root/$sub is a symbolic link; refusing to follow it"; fi
    if [ -e "$root/$sub" ] && [ ! -d "$root/$sub" ]; then mark "$root/$sub is in the way of a directory"; fi
  done
  count=$1 n=0
  shift
  case $count in
  '?' | list)
    # The caller has not looked for leftovers: the candidates are told on standard error, ended
    # by an empty name (see leftover_candidates). "?": when there are any, the step ends there
    # with status 76, before the transfer, for the caller to choose among them and run it again;
    # "list" (a dry run) goes on.
    if [ "$count" = list ] || [ -n "$(leftover_candidates "$root" first)" ]; then
      { printf 'morvel-candidates: '; leftover_candidates "$root"; printf '\000\n'; } >&2
      [ "$count" = list ] || exit 76
    fi
    count=0 ;;
  esac
  while [ "$count" -gt 0 ]; do
    n=$((n + 1)) count=$((count - 1))
    if leftover "$root/$1" && rm -f -- "$root/$1"; then printf 'morvel-removed: %s\n' "$n" >&2; fi
    shift
  done
  exec rsync "$@" ;;
fixmodes)
  # ROOT MODE, and on standard input file names relative to ROOT, each ended by a NUL (so that a
  # tree of any size fits): every regular file among them gets exactly MODE, and each whose bits
  # it changed (with --look: would change) is answered back, ended by a NUL.
  cd -- "$1" 2>/dev/null || exit 0
  # shellcheck disable=SC2016 # the inner program expands its own variables
  xargs -0 sh -c '
    root=$1 mode=$2 look=$3
    shift 3
    for f; do
      if [ ! -f "$f" ] || [ -L "$f" ]; then continue; fi
      now=$(stat -c %a -- "$f") || { printf "cannot examine %s\n" "$root/$f" >&3; exit 255; }
      if [ "$((0$now))" -ne "$((0$mode))" ]; then
        [ -n "$look" ] || chmod -- "$mode" "$f" ||
          { printf "cannot change the mode of %s\n" "$root/$f" >&3; exit 255; }
        printf "%s\000" "$f"
      fi
    done' morvel "$1" "$2" "$look" 3>&2 2>/dev/null || exit 1 ;;
fixowners)
  # ROOT OWNER GROUP (OWNER or GROUP empty: kept), and on standard input file names relative to
  # ROOT, each ended by a NUL: every regular file among them gets that owner and group, never
  # through a link, and each it changed (with --look: would change) is answered back, ended by a
  # NUL. An unknown name fails the step before anything changes.
  uid='' gid=''
  if [ -n "$2" ]; then
    case $2 in *[!0-9]*) uid=$(id -u -- "$2" 2>/dev/null) || fail "unknown user $2" ;; *) uid=$2 ;; esac
  fi
  if [ -n "$3" ]; then
    case $3 in
    *[!0-9]*)
      gid=$(getent group -- "$3" | cut -d: -f3)
      [ -n "$gid" ] || fail "unknown group $3" ;;
    *) gid=$3 ;;
    esac
  fi
  cd -- "$1" 2>/dev/null || exit 0
  # shellcheck disable=SC2016 # the inner program expands its own variables
  xargs -0 sh -c '
    root=$1 uid=$2 gid=$3 look=$4
    shift 4
    owner=$uid${gid:+:$gid}
    for f; do
      if [ ! -f "$f" ] || [ -L "$f" ]; then continue; fi
      now=$(stat -c "%u %g" -- "$f") || { printf "cannot examine %s\n" "$root/$f" >&3; exit 255; }
      if { [ -n "$uid" ] && [ "${now% *}" != "$uid" ]; } || { [ -n "$gid" ] && [ "${now#* }" != "$gid" ]; }; then
        [ -n "$look" ] || chown -h -- "$owner" "$f" ||
          { printf "cannot change the owner of %s\n" "$root/$f" >&3; exit 255; }
        printf "%s\000" "$f"
      fi
    done' morvel "$1" "$uid" "$gid" "$look" 3>&2 2>/dev/null || exit 1 ;;
attrs)
  # ROOT, and on standard input file names relative to ROOT, each ended by a NUL: each one that
  # is a regular file with a POSIX ACL (the "+" of ls), or with user.* or security.* extended
  # attributes where getfattr is installed, is answered back, ended by a NUL. (What a pour's
  # rename would not keep: a plan warns of them.)
  cd -- "$1" 2>/dev/null || exit 0
  # shellcheck disable=SC2016 # the inner program expands its own "$f"
  xargs -0 sh -c '
    for f; do
      if [ ! -f "$f" ] || [ -L "$f" ]; then continue; fi
      case $(ls -ld -- "$f" 2>/dev/null) in ??????????+*) printf "%s\000" "$f"; continue ;; esac
      if command -v getfattr >/dev/null 2>&1 &&
         getfattr --absolute-names -d -m "^(user|security)\." -- "$f" 2>/dev/null | grep -q =; then
        printf "%s\000" "$f"
      fi
    done' morvel ;;
run)
  # LIMIT PROGRAM ARG...: runs PROGRAM (a path, or a name found in the PATH it is given) with its
  # arguments in /, nothing on its standard input, its output and errors together on standard
  # output, and only the environment that this step's standard input gives: lines "export
  # NAME='VALUE'" that the caller quoted, so that no value is ever a word of a command line.
  # Then "morvel-exit: STATUS" on standard error, and the step exits with the status. After LIMIT
  # seconds (0: no limit) the program's process group gets SIGTERM, and SIGKILL 2 s later: the
  # step then ends with status 124 and no such line. A program that is not found: "morvel:
  # cannot run PROGRAM: WHY" on standard error, status 127.
  limit=$1
  shift
  cd / || fail "cannot change to /"
  tool=$(command -v timeout) || fail "cannot run $1: the timeout program is not installed"
  shell=$(command -v sh) || fail "cannot run $1: sh is not found"
  # The inner shell starts with an empty environment; it finds the program with variables of its
  # own, and only then takes the given environment (without the PWD a shell exports by itself),
  # after which it uses positional parameters only (a given name may be one of its variables).
  # shellcheck disable=SC2016 # the inner program expands its own variables
  exec env -i "$tool" -s TERM -k 2 "$limit" "$shell" -c '
    morvel_env=$(cat) || exit 126
    morvel_path=$(eval "$morvel_env"; printf "%s" "${PATH-}") || exit 126
    morvel_found=
    case $1 in
    */*) if [ -f "$1" ] && [ -x "$1" ]; then morvel_found=$1; fi ;;
    *)
      morvel_rest=$morvel_path
      while [ -n "$morvel_rest" ] && [ -z "$morvel_found" ]; do
        morvel_dir=${morvel_rest%%:*}
        case $morvel_rest in *:*) morvel_rest=${morvel_rest#*:} ;; *) morvel_rest= ;; esac
        if [ -n "$morvel_dir" ] && [ -f "$morvel_dir/$1" ] && [ -x "$morvel_dir/$1" ]; then
          morvel_found=$morvel_dir/$1
        fi
      done ;;
    esac
    if [ -z "$morvel_found" ]; then
      case $1 in
      */*) printf "morvel: cannot run %s: it is not an executable file\n" "$1" >&2 ;;
      *) printf "morvel: cannot run %s: no program of that name in PATH\n" "$1" >&2 ;;
      esac
      exit 127
    fi
    shift
    set -- "$morvel_found" "$@"
    unset PWD
    eval "$morvel_env"
    # In the background and waited for, so that what the shell says of a program a signal ended
    # ("Killed") goes to its own errors, not into the output of the program.
    "$@" </dev/null 2>&1 &
    wait "$!"
    set -- "$?"
    printf "morvel-exit: %s\n" "$1" >&2
    exit "$1"' morvel "$@" ;;
releases)
  # ROOT: what ROOT, ROOT/current and ROOT/releases are, one line each, never following a link
  # ("missing", "dir", "file", "other", or "link" and the target on the next line); then the
  # directories in ROOT/releases (links left out), each ended by a NUL.
  for path in "$1" "$1/current" "$1/releases"; do
    if [ -L "$path" ]; then
      target=$(readlink -- "$path") || fail "cannot read the link $path"
      printf 'link\n%s\n' "$target"
    elif [ -d "$path" ]; then echo dir
    elif [ -f "$path" ]; then echo file
    elif [ -e "$path" ]; then echo other
    else echo missing
    fi
  done
  if [ -d "$1/releases" ] && [ ! -L "$1/releases" ]; then
    find "$1/releases" -mindepth 1 -maxdepth 1 -type d -printf '%f\0' || fail "cannot list $1/releases"
  fi ;;
switch)
  # ROOT NAME, under the lock of ROOT: finishes ROOT/releases/NAME.unfinished when it is there
  # (synced, renamed to NAME, "finished"), then replaces ROOT/current by a link to releases/NAME
  # made under the module's temporary name and renamed over it ("switched"); a current that
  # already names it is left alone, one that is not a link is refused.
  root=$1 name=$2
  rel=$root/releases/$name
  if [ -L "$root" ] || [ ! -d "$root" ]; then fail "cannot switch $root/current: $root is not a directory"; fi
  lock "$root"
  if [ -d "$rel.unfinished" ] && [ ! -L "$rel.unfinished" ]; then
    sync -f -- "$rel.unfinished" || fail "cannot make durable $rel.unfinished"
    mv -T -- "$rel.unfinished" "$rel" || fail "cannot finish the release $rel"
    sync -- "$root/releases" || fail "cannot sync the directory $root/releases"
    echo finished
  fi
  if [ -L "$rel" ] || [ ! -d "$rel" ]; then fail "cannot switch $root/current to releases/$name: $rel is not a directory"; fi
  if [ -L "$root/current" ]; then
    [ "$(readlink -- "$root/current")" = "releases/$name" ] && exit 0
  elif [ -e "$root/current" ]; then
    fail "$root/current is not a symbolic link; refusing to replace it"
  fi
  for _ in 1 2 3 4 5 6 7 8; do
    t="$root/.morvel-$(LC_ALL=C tr -dc abcdefghijklmnopqrstuvwxyz0123456789 </dev/urandom | head -c 12).tmp"
    ln -s -- "releases/$name" "$t" 2>/dev/null && break
    t=
  done
  [ -n "$t" ] || fail "cannot switch $root/current"
  mv -fT -- "$t" "$root/current" || { rm -f -- "$t"; fail "cannot switch $root/current"; }
  sync -- "$root" || fail "cannot sync the directory $root"
  echo switched ;;
check)
  # SECONDS ARGV...: runs ARGV with SECONDS to finish (then ended, and killed 2 s later); its
  # output on standard output, and "morvel-status: N" as the last line of standard error (124:
  # it ran out of time). The step itself succeeds.
  seconds=$1
  shift
  status=0
  timeout -k 2 "$seconds" "$@" 2>&1 </dev/null || status=$?
  printf 'morvel-status: %s\n' "$status" >&2 ;;
# ---- Files, links and owners ----
owners)
  # OWNER GROUP (either empty: not asked): the number of each, looked up here ("-" when not
  # asked), then the user this step runs as and its groups. An unknown name fails the step.
  if [ -z "$1" ]; then echo -
  else case $1 in *[!0-9]*) id -u -- "$1" 2>/dev/null || fail "unknown user $1" ;; *) echo "$1" ;; esac
  fi
  if [ -z "$2" ]; then echo -
  else
    case $2 in
    *[!0-9]*)
      gid=$(getent group -- "$2" | cut -d: -f3)
      [ -n "$gid" ] || fail "unknown group $2"
      echo "$gid" ;;
    *) echo "$2" ;;
    esac
  fi
  user_id
  echo "$me"
  id -G ;;
setattrs)
  # PATH BITS UID GID (each empty: kept): see set_attributes.
  set_attributes "$@" ;;
putfile)
  # DIR NAME BITS UID GID [compare], the content on standard input: DIR/NAME written atomically
  # under the lock of DIR with those owner, group and bits (each empty: kept from the file it
  # replaces; a new file: 0644 and this user), durable before and after its rename; "created"
  # or "written". compare: when the file already holds the content, "unchanged" and then what
  # setattrs says of its attributes; else "differs", changing nothing.
  dir=$1 name=$2 bits=$3 uid=$4 gid=$5 only=${6:-}
  if [ -L "$dir" ]; then fail "$dir is a symbolic link; refusing to follow it"; fi
  [ -d "$dir" ] || fail "cannot write $dir/$name: $dir is not a directory"
  if [ -d "$dir/$name" ] && [ ! -L "$dir/$name" ]; then fail "cannot write $dir/$name: a directory is in the way"; fi
  lock "$dir"
  if [ "$only" = compare ]; then
    if [ -f "$dir/$name" ] && [ ! -L "$dir/$name" ] && cmp -s -- - "$dir/$name"; then
      echo unchanged
      set_attributes "$dir/$name" "$bits" "$uid" "$gid"
      exit 0
    fi
    echo differs
    exit 0
  fi
  temp=$(temporary "$dir") || fail "cannot write $dir/$name"
  trap 'rm -f -- "$temp"' EXIT
  cat >"$temp" || fail "cannot write $dir/$name"
  if [ -f "$dir/$name" ] && [ ! -L "$dir/$name" ]; then
    cp --attributes-only --preserve=mode,ownership,xattr -- "$dir/$name" "$temp" ||
      fail "cannot write $dir/$name: cannot keep the mode, owner, ACL and extended attributes of the file it replaces"
    made=written
  else
    chmod 0644 -- "$temp" || fail "cannot write $dir/$name"
    made=created
  fi
  if [ -n "$uid" ]; then chown -- "$uid" "$temp" || fail "cannot change the owner of $dir/$name"; fi
  if [ -n "$gid" ]; then chgrp -- "$gid" "$temp" || fail "cannot change the owner of $dir/$name"; fi
  if [ -n "$bits" ]; then chmod -- "$bits" "$temp" || fail "cannot change the mode of $dir/$name"; fi
  sync -- "$temp" || fail "cannot write $dir/$name"
  mv -fT -- "$temp" "$dir/$name" || fail "cannot write $dir/$name"
  sync -- "$dir" || fail "cannot write $dir/$name"
  echo "$made" ;;
link)
  # PATH TARGET UID GID: PATH made a symbolic link to TARGET under the lock of its directory: a
  # new link under the module's temporary name, given the owner and group (kept from the link
  # it replaces when empty), renamed over the old one; "created" or "changed". A link already
  # to TARGET only gets what setattrs gives it. Anything else at PATH fails, naming it.
  path=$1 target=$2 uid=$3 gid=$4 dir=${1%/*}
  [ -n "$dir" ] || dir=/
  if [ -L "$dir" ]; then fail "$dir is a symbolic link; refusing to follow it"; fi
  [ -d "$dir" ] || fail "$dir exists and is not a directory"
  if [ -d "$path" ] && [ ! -L "$path" ]; then fail "$path exists and is a directory, not a link"; fi
  if [ -f "$path" ] && [ ! -L "$path" ]; then fail "$path exists and is a file, not a link"; fi
  if [ -e "$path" ] && [ ! -L "$path" ]; then fail "$path exists and is not a link"; fi
  lock "$dir"
  made=created
  if [ -L "$path" ]; then
    if [ "$(readlink -- "$path"; echo .)" = "$target
." ]; then set_attributes "$path" '' "$uid" "$gid"; exit 0; fi
    made=changed
    [ -n "$uid" ] || uid=$(stat -c %u -- "$path")
    [ -n "$gid" ] || gid=$(stat -c %g -- "$path")
  fi
  for _ in 1 2 3 4 5 6 7 8; do
    t="$dir/.morvel-$(LC_ALL=C tr -dc abcdefghijklmnopqrstuvwxyz0123456789 </dev/urandom | head -c 12).tmp"
    if ln -s -- "$target" "$t" 2>/dev/null; then break; fi
    t=
  done
  [ -n "$t" ] || fail "cannot make the link $path"
  trap 'rm -f -- "$t"' EXIT
  if [ -n "$uid" ]; then chown -h -- "$uid" "$t" || fail "cannot change the owner of $path"; fi
  if [ -n "$gid" ]; then chgrp -h -- "$gid" "$t" || fail "cannot change the owner of $path"; fi
  mv -fT -- "$t" "$path" || fail "cannot make the link $path"
  trap - EXIT
  sync -- "$dir" || fail "cannot make the link $path"
  echo "$made" ;;
unlink)
  # PATH: removes the link at PATH, never what it points to ("removed"); anything else there is
  # kept ("kept").
  if [ -L "$1" ]; then
    lock "${1%/*}"
    rm -f -- "$1" || fail "cannot remove $1"
    echo removed
  elif [ -e "$1" ]; then echo kept
  fi ;;
*)
  fail "unknown step $step" ;;
esac
