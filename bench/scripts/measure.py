#!/usr/bin/env python3
"""Measures reading and resolving script folders against wc -w and a plain read.

For each folder and each of --runs rounds, runs in turn `cat FILES > /dev/null`, `wc -w FILES`
and morvel deploying the folder's one small target, so all three see the same machine state;
prints the medians: seconds, lines/s, MB/s, peak RSS per script line, and the ratios of morvel's
time to the other two. Then times start-up plus the no-op deployment of the example site
against `rsync -a` of its content (and the same job in Ansible, where ansible-playbook is
installed). With MORVEL_BENCH_RATIOS set, appends the ratios to that file (see bench/lib.sh).
"""
import argparse
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv, cwd=None, stdout=subprocess.DEVNULL):
    """Wall seconds and peak RSS (bytes) of one run of argv; fails loudly on a bad exit."""
    start = time.perf_counter()
    env = dict(os.environ, PWD=cwd) if cwd else None  # the example site reads $PWD
    proc = subprocess.Popen(argv, cwd=cwd, env=env, stdout=stdout, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit("failed (%d): %s" % (proc.returncode, " ".join(argv)))
    return elapsed, usage.ru_maxrss * 1024


def script_files(folder):
    return sorted(os.path.join(folder, f) for f in os.listdir(folder) if f.endswith(".mrvl"))


def count_lines_and_bytes(files):
    lines = size = 0
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        lines += data.count(b"\n")
        size += len(data)
    return lines, size


def morvel_argv(build, folder, target):
    return [os.path.join(build, "driver", "morvel"), "-d", folder,
            "-m", os.path.join(build, "modules", "ostrel.so"),
            "-m", os.path.join(build, "modules", "local.so"), target]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--site")
    ap.add_argument("--site-runs", type=int, default=10)
    ap.add_argument("folders", nargs="+")
    args = ap.parse_args()
    args.build = os.path.abspath(args.build)

    print("## Reading and resolving scripts (median of %d runs)" % args.runs)
    print()
    print("| lines | MB | morvel s | lines/s | MB/s | peak RSS | B/line | wc -w s | x wc -w | cat s | x cat |")
    print("|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|")
    for folder in args.folders:
        files = script_files(folder)
        lines, size = count_lines_and_bytes(files)
        cat, wc, mv, rss = [], [], [], []
        for _ in range(args.runs):
            cat.append(timed(["sh", "-c", 'cat "$@" > /dev/null', "cat"] + files)[0])
            wc.append(timed(["wc", "-w"] + files)[0])
            t, peak = timed(morvel_argv(args.build, folder, "small"))
            mv.append(t)
            rss.append(peak)
        m, w, c, r = (statistics.median(x) for x in (mv, wc, cat, rss))
        print("| %d | %.1f | %.3f | %.0f | %.1f | %.0f MB | %.0f | %.3f | %.1f | %.3f | %.1f |" % (
            lines, size / 1e6, m, lines / m, size / 1e6 / m, r / 1e6, r / lines, w, m / w, c, m / c))
        record("ratio", "scripts", "reading %d lines" % lines, "%.6f" % m, "wc -w", "%.6f" % w)

    if args.site:
        measure_site(args, os.path.abspath(args.site))


def record(*fields):
    """One line on the side channel bench/run.sh collects the ratios from (see bench/lib.sh)."""
    path = os.environ.get("MORVEL_BENCH_RATIOS")
    if path:
        with open(path, "a") as out:
            out.write("\t".join(str(f) for f in fields) + "\n")


def measure_site(args, site):
    """The example site, unchanged, against `rsync -a` of its content (and, where it is
    installed, against the same job in Ansible), in the same rounds, in a scratch copy."""
    with tempfile.TemporaryDirectory(prefix="morvel-bench-site.") as scratch:
        copy = os.path.join(scratch, "site")
        shutil.copytree(site, copy)
        root = os.path.join(scratch, "root", "site")
        with open(os.path.join(copy, "scripts", "bench.envs"), "w") as out:
            out.write("SITE_ROOT=%s\n" % root)
        argv = [os.path.join(args.build, "driver", "morvel"), "-d", "scripts", "-e", "bench",
                "-m", os.path.join(args.build, "modules", "ostrel.so"),
                "-m", os.path.join(args.build, "modules", "local.so"), "site"]
        rsync = ["rsync", "-a", os.path.join(copy, "content") + "/", root + "-rsync/"]
        peers = [("rsync -a", rsync)]
        ansible = shutil.which("ansible-playbook")
        if ansible:
            playbook = os.path.join(os.path.dirname(os.path.abspath(__file__)), "site.yml")
            peers.append(("ansible-playbook", [
                ansible, "-i", "localhost,", "-c", "local", playbook,
                "-e", "content=%s/ root=%s" % (os.path.join(copy, "content"), root + "-ansible")]))
        # The first runs deploy; the ones measured change nothing. All run in the same rounds.
        timed(argv, cwd=copy)
        for _, peer in peers:
            timed(peer)
        times = {name: [] for name in ["morvel"] + [name for name, _ in peers]}
        for _ in range(args.site_runs):
            times["morvel"].append(timed(argv, cwd=copy)[0])
            for name, peer in peers:
                times[name].append(timed(peer)[0])
        medians = {name: statistics.median(t) for name, t in times.items()}
        print()
        print("Start-up plus the no-op deployment of the example site: %.1f ms (median of %d); "
              "rsync -a of its content, unchanged: %.1f ms" % (
                  medians["morvel"] * 1e3, len(times["morvel"]), medians["rsync -a"] * 1e3))
        for name, _ in peers:
            record("ratio", "scripts", "example site, unchanged", "%.6f" % medians["morvel"], name,
                   "%.6f" % medians[name])
        if ansible:
            print("The same job in Ansible, unchanged: %.1f ms" % (medians["ansible-playbook"] * 1e3))
        else:
            print("ansible-playbook is not installed: no comparison with Ansible")
            record("note", "scripts", "ansible-playbook is not installed: no comparison with Ansible")

if __name__ == "__main__":
    main()
