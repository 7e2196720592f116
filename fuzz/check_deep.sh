#!/bin/bash
# Runs the deep-nesting inputs of deep_inputs.py through the fuzz target and prints, per input,
# "ok", the stop it made, or the sanitizer's verdict with the first frames of the driver.
#   check_deep.sh BUILDDIR [DEPTH]
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:?usage: check_deep.sh BUILDDIR [DEPTH]}" && pwd)
dir=$(mktemp -d)
python3 "$here/deep_inputs.py" "$dir" "${2:-20000}"
for f in "$dir"/*.mrvl; do
  log=$("$build/fuzz/morvel_fuzz_scripts" -runs=1 "$f" 2>&1)
  if grep -q "ERROR: AddressSanitizer\|runtime error\|deadly signal" <<<"$log"; then
    verdict=$(grep -m1 -o "AddressSanitizer: [a-z-]*\|runtime error.*\|deadly signal" <<<"$log")
    frames=$(grep -E "^    #[0-9]+ .* in [a-z]+::" <<<"$log" | grep "/work\|/driver/\|/ostrel/" | head -3 |
      sed -E 's/^ *#[0-9]+ 0x[0-9a-f]+ in ([^(]*)\(.* ([^ ]*:[0-9]+)(:[0-9]+)?$/\1 \2/' | tr '\n' ';')
    echo "$(basename "$f"): $verdict $frames"
  elif stop=$(grep -m1 "^MORVEL-STOP" <<<"$log"); then
    echo "$(basename "$f"): ${stop#MORVEL-STOP }"
  else
    echo "$(basename "$f"): ok"
  fi
done
rm -rf "$dir"
