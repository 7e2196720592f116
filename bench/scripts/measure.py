#!/usr/bin/env python3
"""Measures reading and resolving script folders against wc -w and a plain read.

For each folder and each of --runs rounds, runs in turn `cat FILES > /dev/null`, `wc -w FILES`
and morvel deploying the folder's one small target, so all three see the same machine state;
prints the medians: seconds, lines/s, MB/s, peak RSS per script line, and the ratios of morvel's
time to the other two. Then times start-up plus the no-op deployment of the example site.
"""
import argparse
import os
import statistics
import subprocess
import sys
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

    if args.site:
        site = os.path.abspath(args.site)
        argv = [os.path.join(args.build, "driver", "morvel"), "-d", "scripts", "-e", "dev",
                "-m", os.path.join(args.build, "modules", "ostrel.so"),
                "-m", os.path.join(args.build, "modules", "local.so"), "site"]
        timed(argv, cwd=site)  # the first run deploys; the ones measured change nothing
        noop = [timed(argv, cwd=site)[0] for _ in range(max(args.runs, 10))]
        print()
        print("Start-up plus the no-op deployment of the example site: %.1f ms (median of %d)" % (
            statistics.median(noop) * 1e3, len(noop)))


if __name__ == "__main__":
    main()
