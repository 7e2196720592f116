#!/usr/bin/env bash
# The manual page renders without a warning, and names every option the program accepts: the
# options are read from the sources that parse them (the driver's start-up and the core
# module's main handler), so the check stays true as options are added.
# Usage: man-check.sh SOURCE_DIR
set -euo pipefail
source=$1
page=$source/docs/morvel.1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

command -v man >/dev/null || {
  echo "man-check: man is not installed (Debian: man-db)" >&2
  exit 1
}
LC_ALL=C MANWIDTH=200 man --warnings -E ascii -l "$page" >"$scratch/page" 2>"$scratch/warnings"
if [ -s "$scratch/warnings" ]; then
  echo "man-check: rendering $page warns:" >&2
  cat "$scratch/warnings" >&2
  exit 1
fi

parsers=("$source/driver/src/impl/run.cc")
for file in "$source"/ostrel/src/runmain/*.cc; do
  [[ "$file" == *_test.cc ]] || parsers+=("$file")
done
options=$(grep -h -o -E '"--?[a-z][a-z0-9-]*"' "${parsers[@]}" | tr -d '"' | sort -u)
count=$(printf '%s\n' "$options" | grep -c . || true)
# The six the program has always had must be found, or the extraction itself is broken.
for known in -d -e -m --module --destroy --teardown; do
  printf '%s\n' "$options" | grep -qx -- "$known" || {
    echo "man-check: $known was not found in ${parsers[*]}" >&2
    exit 1
  }
done
missing=0
for option in $options; do
  if ! grep -q -E -- "(^|[^a-z0-9-])$option([^a-z0-9-]|$)" "$scratch/page"; then
    echo "man-check: the manual page does not mention $option" >&2
    missing=1
  fi
done
[ "$missing" = 0 ] || exit 1
echo "man-check: $page renders cleanly and names all $count options"
