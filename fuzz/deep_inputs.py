#!/usr/bin/env python3
"""Writes scripts that nest one construct (or two alternating constructs) DEPTH levels deep.

    deep_inputs.py OUTDIR [DEPTH]      (DEPTH 20000 by default)

Every input is a property of an ensure line, so that it is read, resolved and, when it is
valid, evaluated and exported. libFuzzer's inputs stay below 4096 bytes and cannot nest this
deep, so these are run directly: check_deep.sh runs each through the fuzz target."""
import os
import sys

HEADER = '  target web\n    ensure Recorder "x" => r\n      @teardown preserve\n      n <- '

# name: (opening, innermost, closing) repeated DEPTH times around the innermost text.
SHAPES = {
    "list": ("[", "1", "]"),
    "map": ("{a <- ", "1", "}"),
    "paren": ("(", "1", ")"),
    "plus-chain": ("1 + ", "1", ""),
    "invoke-chain": ("", "r", " -> a"),
    "sum-chain": ("sum ", "[1]", ""),
    "sum-list": ("sum [", "1", "]"),
    "plus-list": ("[1 + ", "1", "]"),
    "plus-paren-list": ("[(1 + ", "1", ")]"),
    "invoke-list": ("[r -> a ", "1", "]"),
    "invoke-plus": ("(r -> a 1 + ", "1", ")"),
    "sum-plus-list": ("sum [1 + ", "1", "]"),
    "list-map": ("[{a <- ", "1", "}]"),
    "invoke-arg-paren": ("r -> a (", "1", ")"),
    "minus-paren": ("(1 - ", "1", ")"),
    "sum-paren-list": ("sum ([", "1", "])"),
    "map-sum": ("{a <- sum [", "1", "]}"),
}


def main():
    out = sys.argv[1]
    depth = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    os.makedirs(out, exist_ok=True)
    for name, (opening, inner, closing) in SHAPES.items():
        with open(os.path.join(out, f"deep-{name}.mrvl"), "w") as f:
            f.write(HEADER + opening * depth + inner + closing * depth + "\n")


if __name__ == "__main__":
    main()
