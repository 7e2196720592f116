#!/usr/bin/env python3
"""Writes a deterministic file tree for the pour benchmark.

Usage: gentree.py DIR FILES FOLDERS BIG SEED
  FILES   how many files in all (BIG of them 1-3 MB, the others 1-20 KB)
  FOLDERS how many folders: a first level of about sqrt(FOLDERS), the rest below them
"""
import math
import os
import random
import sys


def main():
    root, files, folders, big, seed = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4]), int(sys.argv[5])
    rng = random.Random(seed)
    top = max(1, int(math.sqrt(folders)))
    dirs = []
    for i in range(top):
        dirs.append("d%02d" % i)
    for i in range(folders - top):
        dirs.append("d%02d/s%03d" % (i % top, i))
    os.makedirs(root, exist_ok=True)
    for d in dirs:
        os.makedirs(os.path.join(root, d), exist_ok=True)
    places = [""] + dirs
    for i in range(files):
        size = rng.randint(1 << 20, 3 << 20) if i < big else rng.randint(1024, 20 * 1024)
        place = places[i % len(places)]
        with open(os.path.join(root, place, "f%05d.dat" % i), "wb") as out:
            out.write(rng.randbytes(size))


if __name__ == "__main__":
    main()
