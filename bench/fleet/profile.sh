#!/usr/bin/env bash
# Where a fleet run's time goes: morvel alone (start-up, reading the script, the walk of the
# tree, reports), the ssh masters starting, the helper's remote steps, rsync, the masters
# closing.
#
#   bench/fleet/profile.sh BUILD_DIR [--quick] [--machines N] [--files F] [--rounds R]
#
# Needs what goals.sh needs, and strace. The tree of goals.sh (F files of 50 KB, default 2,000;
# --quick 200) goes to N throw-away machines (default 3) with bench/fleet/scripts/tree.mrvl;
# each of R rounds (default 3) times the first run and the unchanged one, once plainly (wall
# clock) and once under `strace -f`, which gives each child process's span (from its execve to
# its exit). For each kind of child the table shows how many ran per machine and for how long
# some child of that kind was running (the union of their spans, so parallel ones count once);
# "morvel alone" is the time no child ran at all. strace slows every process start, so the
# spans are longer than in a plain run; their shares are what to read. Medians of the rounds.
# PROFILE_KEEP=1 keeps the traces (the work folder is named on the last line).
set -euo pipefail
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")" && pwd)
repo=$(cd "$here/../.." && pwd)
# shellcheck source=bench/lib.sh
. "$here/../lib.sh"
usage="bench/fleet/profile.sh BUILD_DIR [--quick] [--machines N] [--files F] [--rounds R]"
bench_args "$usage" "$@"
set -- "${bench_rest[@]}"
build=$bench_build machines=3 files=2000 rounds=3
((bench_quick)) && files=200 rounds=1
while (($#)); do
  [[ $# -ge 2 && $2 =~ ^[1-9][0-9]*$ ]] || bench_usage "$usage"
  case $1 in
  --machines) machines=$2 ;;
  --files) files=$2 ;;
  --rounds) rounds=$2 ;;
  *) bench_usage "$usage" ;;
  esac
  shift 2
done
[[ $(id -u) == 0 ]] || bench_skip fleet "starting sshd hosts in namespaces needs root"
[[ -x /usr/sbin/sshd ]] || bench_skip fleet "/usr/sbin/sshd is not installed (apt-get install openssh-server)"
command -v strace >/dev/null || bench_skip fleet "strace is not installed (apt-get install strace)"
command -v python3 >/dev/null || bench_skip fleet "python3 is not installed"
unshare --mount --pid --fork true 2>/dev/null || bench_skip fleet "no mount and PID namespaces here (unshare failed)"

hostsdir=$(mktemp -d /tmp/morvel-fleet-profile.XXXXXX)
rmdir "$hostsdir"
work=$(mktemp -d /var/tmp/morvel-fleet-profile-work.XXXXXX)
cleanup() { "$repo/examples/fleet/hosts.sh" stop "$hostsdir" >/dev/null 2>&1 || true; [[ -n ${PROFILE_KEEP:-} ]] || rm -rf "$work"; }
trap cleanup EXIT
"$repo/examples/fleet/hosts.sh" start "$machines" "$hostsdir" >/dev/null
# shellcheck disable=SC1090
. <(grep -E '^[A-Z_]+=' "$hostsdir/hosts.envs" | sed 's/^/export /; s/=\(.*\)$/="\1"/')
read -r -a all <<<"$FLEET_ADDRESSES"
for ((i = 0; i < files; i++)); do
  ((i % 100 == 0)) && mkdir -p "$work/tree/d$((i / 100))"
  head -c 51200 /dev/urandom >"$work/tree/d$((i / 100))/f$i.bin"
done
list=$(IFS=,; echo "${all[*]}")
cat >"$work/profile.envs" <<ENVS
FLEET_ADDRESSES=$list
FLEET_PORT=$FLEET_PORT
FLEET_KEY=$FLEET_KEY
FLEET_KNOWN_HOSTS=$FLEET_KNOWN_HOSTS
TREE_ROOT=$hostsdir/root/profile
TREE_BASE=$work
ENVS
morvel=("$build/driver/morvel" -d "$here/scripts" -d "$work" -e profile -m "$build/modules/ostrel.so"
        -m "$build/modules/local.so" tree)
ssh_opts=(-o BatchMode=yes -o StrictHostKeyChecking=yes -o "UserKnownHostsFile=$FLEET_KNOWN_HOSTS"
          -i "$FLEET_KEY" -o IdentitiesOnly=yes -p "$FLEET_PORT" -l root)
now() { date +%s.%N; }

for ((r = 1; r <= rounds; r++)); do
  for a in "${all[@]}"; do ssh "${ssh_opts[@]}" "$a" "rm -rf '$hostsdir/root/profile'"; done
  for step in first unchanged; do
    t0=$(now)
    "${morvel[@]}" >"$work/out" 2>&1 || { cat "$work/out" >&2; exit 1; }
    awk -v a="$(now)" -v b="$t0" 'BEGIN { printf "%.4f\n", a - b }' >>"$work/plain.$step"
    [[ $step == first ]] && for a in "${all[@]}"; do ssh "${ssh_opts[@]}" "$a" "rm -rf '$hostsdir/root/profile'"; done
    strace -f -q --seccomp-bpf -ttt -v -s 256 -e trace=execve -e signal=none -o "$work/trace.$step.$r" "${morvel[@]}" >"$work/out" 2>&1 ||
      { cat "$work/out" >&2; exit 1; }
  done
done

python3 - "$work" "$machines" "$rounds" <<'PY'
import re, statistics, sys
work, machines, rounds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
kinds = ["ssh master start", "remote step", "rsync", "master close"]
def classify(argv):
    if not argv: return None
    prog = argv[0].rsplit("/", 1)[-1]
    text = " ".join(argv)
    if prog == "rsync": return "rsync"
    if prog == "ssh":
        if "--server" in text: return None  # rsync's own ssh: part of rsync
        if "ControlMaster=yes" in text: return "ssh master start"
        if "-O" in argv: return "master close"
        return "remote step"
    return None
def union(spans):
    total, end = 0.0, None
    for a, b in sorted(spans):
        if end is None or a > end: total += b - a; end = b
        elif b > end: total += b - end; end = b
    return total
rows = {}
for step in ["first", "unchanged"]:
    per = {k: [] for k in kinds + ["morvel alone", "total (strace)", "count"]}
    for r in range(1, rounds + 1):
        start, exits, first_pid, last = {}, {}, None, 0.0
        for line in open(f"{work}/trace.{step}.{r}"):
            m = re.match(r"(\d+)\s+(\d+\.\d+) (.*)", line)  # strace pads short process ids
            if not m: continue
            pid, t, rest = int(m.group(1)), float(m.group(2)), m.group(3)
            last = t
            if rest.startswith("execve("):
                if first_pid is None and rest.startswith('execve("') and rest.split('"')[1].endswith("/morvel"):
                    first_pid = pid
                args = re.search(r'\[(.*?)\], \[', rest)
                argv = re.findall(r'"((?:[^"\\]|\\.)*)"', args.group(1)) if args else []
                start[pid] = (t, classify(argv))
            elif rest.startswith("+++ exited") or rest.startswith("+++ killed"):
                exits[pid] = t
        if first_pid is None:
            sys.exit(f"trace.{step}.{r}: morvel's start is not in it")
        # The end of the process (strace may tell it under another thread's id): its last line.
        t0, t1 = start[first_pid][0], exits.get(first_pid, last)
        spans = {k: [] for k in kinds}
        for pid, (t, kind) in start.items():
            if pid == first_pid or kind is None or pid not in exits: continue
            spans[kind].append((t, exits[pid]))
        for k in kinds:
            per[k].append((union(spans[k]), len(spans[k]) / machines))
        every = [s for k in kinds for s in spans[k]]
        per["morvel alone"].append((t1 - t0 - union(every), 0))
        per["total (strace)"].append((t1 - t0, 0))
    rows[step] = per
plain = {s: statistics.median(float(x) for x in open(f"{work}/plain.{s}")) for s in ["first", "unchanged"]}
print(f"{machines} machines, wall clock without strace: first {plain['first']:.3f} s, unchanged {plain['unchanged']:.3f} s")
print(f"{'':18} {'first':>18} {'unchanged':>18}")
for k in ["morvel alone"] + kinds + ["total (strace)"]:
    cells = []
    for step in ["first", "unchanged"]:
        seconds = statistics.median(v[0] for v in rows[step][k])
        count = statistics.median(v[1] for v in rows[step][k])
        cells.append(f"{seconds:7.3f} s" + (f" ({count:g}/machine)" if k in kinds else " " * 14))
    print(f"{k:18} {cells[0]:>18} {cells[1]:>18}")
PY
[[ -z ${PROFILE_KEEP:-} ]] || echo "traces kept in $work"
