#!/usr/bin/env python3
"""Writes a folder of generated scripts for the read benchmark.

usage: generate.py DIR LINES

Each generated target is 51 lines: commentary, env lines of texts, numbers and arithmetic with
parentheses, files.dir sources, comments, a policy with allow/action/principal/condition lines,
sums of lists and list literals. Targets are written 200 to a file. One extra small target,
"small", is what the benchmark deploys; it only shows a text.
"""
import os
import sys

TARGET = """\
Target t{i}: generated for the read benchmark.
  target t{i}
    // where things come from
    env "PWD" => here
    env "HOME" => home
    env 'SITE_ROOT' => root
    env "USER" => user
    env "LANG" => lang
    env 42 => n1
    env (1 + 2) * 3 => n2
    env ((4 - 1) / (2 + 1)) => n3
    env (10 * (2 + 3)) - 7 => n4
    env 0x1F => n5
    env 2.5e3 => n6
    env ("a" + "b") => n7
    // sources
    files.dir here "content" => c1
    files.dir here "static" => c2
    files.dir home "assets/t{i}" => c3
    files.dir root 'pages' => c4
    // who may read and write
    policy => readers
      allow "site:Read" "pages/*"
        action "site:List"
        action "site:Get" 3
        principal "group" "everyone"
        principal "user" "alice"
        condition "IpAddress" "source" "10.0.0.0/8"
        condition "StringEquals" "team" "web"
      allow "site:Write"
        action "site:Put"
        principal "user" "bob"
        condition "Bool" "secure" "true"
      allow "site:Delete" "pages/old/*"
        principal "group" "admins"
    // sums of lists and list literals
    env (sum [1, 2, 3.5]) => s1
    env (sum [[1, 2], [3, 4], 5]) => s2
    env (sum [n1, n2, (n3 * 2)]) => s3
    env ([1, 2, 3] + [4]) => l1
    env ["x", "y", "z"] => l2
    env [[1, 2], ["a", "b"], []] => l3
    env [here, home, root] => l4
    // the same again with more arithmetic
    env (((1 + 2) * (3 + 4)) / 5) => a1
    env (n1 + n2) * (n3 - n4) => a2
    env (0x10 * 2) + (1e2 / 4) => a3
    env (s1 + s2 + s3) => a4
    env ((a1 - a2) * (a3 + a4)) => a5
    env (7 - 9) => a6
    env (10 / 4) * 2 => a7
"""

SMALL = """\
The one target the benchmark deploys.
  target small
    show "small deployed"
"""


def main():
    out, lines = sys.argv[1], int(sys.argv[2])
    per_target = TARGET.count("\n")
    targets = max(1, lines // per_target)
    per_file = 200
    os.makedirs(out, exist_ok=True)
    for old in os.listdir(out):
        if old.endswith(".mrvl"):
            os.unlink(os.path.join(out, old))
    with open(os.path.join(out, "small.mrvl"), "w") as f:
        f.write(SMALL)
    for start in range(0, targets, per_file):
        with open(os.path.join(out, "gen%05d.mrvl" % (start // per_file)), "w") as f:
            for i in range(start, min(targets, start + per_file)):
                f.write(TARGET.format(i=i))


if __name__ == "__main__":
    main()
