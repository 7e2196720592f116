#!/usr/bin/env bash
# The kit as a module author receives it: installs morvel from a build tree into a scratch
# prefix, checks the installed CMake package and manual page, compiles every public header in a
# plain library, then builds the example modules outside the source tree against the install,
# runs their golden cases and deploys with them (each example's check.sh).
# Usage: kit-check.sh BUILD_DIR SOURCE_DIR
set -euo pipefail
build=$1
source=$2
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
prefix=$scratch/prefix

fail() {
  echo "kit: $*" >&2
  exit 1
}

cmake --install "$build" --prefix "$prefix" >/dev/null

# The package's comment names the golden placeholders literally.
config=$prefix/lib/cmake/Morvel/MorvelConfig.cmake
[ -f "$config" ] || config=$(find "$prefix" -name MorvelConfig.cmake | head -n 1)
for placeholder in @CASE@ @CORE@ @MODULES@ @SHIPPED@; do
  grep -q -- "$placeholder" "$config" || fail "$config does not name $placeholder"
done
[ -f "$prefix/share/man/man1/morvel.1" ] || fail "the manual page is not installed in share/man/man1"

cmake -S "$source/cmake/kit-headers" -B "$scratch/headers" -G Ninja -DCMAKE_PREFIX_PATH="$prefix" \
  >"$scratch/headers.log" 2>&1 && cmake --build "$scratch/headers" >>"$scratch/headers.log" 2>&1 || {
  cat "$scratch/headers.log"
  fail "the public headers do not compile in a plain library linking Morvel::morvel"
}

for example in module textkit; do
  bash "$source/examples/$example/check.sh" "$prefix"
done

# The shell blocks of docs/modules.md and of the examples' READMEs, run against the install in a scratch copy of examples/.
mkdir -p "$scratch/root" "$scratch/work"
cp -R "$source/examples" "$scratch/root/examples"
prefix=$prefix work=$scratch/work "$build/harness/doccheck" --run "$scratch/root" "$source" "$source/docs/modules.md" \
  "$source/examples/module/README.md" "$source/examples/textkit/README.md" \
  >"$scratch/doccheck.log" 2>&1 || {
  cat "$scratch/doccheck.log"
  fail "the code of docs/modules.md does not run"
}
echo "kit: installed package, manual page and headers checked; example modules built, tested and deployed;"
echo "kit: $(tail -n 1 "$scratch/doccheck.log")"
