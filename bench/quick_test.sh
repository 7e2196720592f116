#!/usr/bin/env bash
# The benchmarks still run: `bench/run.sh --quick` over the build under test (the smallest sizes
# and fewest runs), in a scratch work folder. Asserts no figure: only that the command ends with
# exit 0, that every part ran or said why not, and that the closing ratio table has its rows.
# Also that every part, and bench/run.sh, refuses a word it does not know with its usage.
#
#   bench/quick_test.sh BUILD_DIR
# shellcheck disable=SC2016  # the checks are evaluated by check(), where their variables expand
set -uo pipefail
bench=$(cd "$(dirname "$0")" && pwd)
build=${1:?usage: quick_test.sh BUILD_DIR}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0 passed=0
check() {  # check CONDITION MESSAGE: CONDITION is evaluated; MESSAGE is printed when it fails
  if eval "$1"; then passed=$((passed + 1)); else failures=$((failures + 1)); echo "FAIL: $2"; fi
}

# ---- Arguments: a word a part does not know gets its usage and exit 2, before any work ----
refuses() {  # refuses SCRIPT ARG...: exit 2 with a usage line
  local err status
  err=$("$@" 2>&1 >/dev/null)
  status=$?
  [[ $status == 2 && $err == *usage:* ]] || { echo "exit $status: $err"; return 1; }
}
for script in "$bench"/*/run.sh; do
  name=${script#"$bench"/}
  for case in "$build --quick --no-such-word" "$build --no-such-word" "$build --quick $build" "--quick" ""; do
    # shellcheck disable=SC2086
    check 'refuses "$script" $case' "$name $case: not refused with its usage"
  done
done
for case in "--quick --no-such-word" "--build" "--quick $build"; do
  # shellcheck disable=SC2086
  check 'refuses "$bench/run.sh" $case' "run.sh $case: not refused with its usage"
done

# ---- The quick run ---------------------------------------------------------------------------
out=$("$bench/run.sh" --quick --build "$build" --work "$work" 2>&1)
status=$?
check '[[ $status == 0 ]]' "bench/run.sh --quick: exit $status"
table=$(sed -n '/^## Ratios/,$p' <<<"$out")
check '[[ -n $table ]]' "no ratio table at the end"
check '! grep -q "FAILED" <<<"$out"' "a part failed"

# Every part ran (its section, then its ratios or its table) or said in one line why not.
for script in "$bench"/*/run.sh; do
  part=$(basename "$(dirname "$script")")
  check 'grep -q "^## Part: $part$" <<<"$out"' "$part: no section in the report"
  if grep -q "^$part: not run here: ." <<<"$out"; then
    echo "SKIP [$part]: $(grep -m1 "^$part: not run here:" <<<"$out")"
    continue
  fi
  section=$(sed -n "/^## Part: $part\$/,/^## \(Part:\|Ratios\)/p" <<<"$out")
  check '(($(wc -l <<<"$section") > 4))' "$part: ran but printed nothing: $section"
done

# The rows the table must have, unless their part said why it did not run.
row() {  # row PART PATTERN: the table has a row of PART whose measured, morvel and peer
         # columns match PATTERN (an extended regex), with the peer's time and the ratio
  grep -q "^$1: not run here:" <<<"$out" && return 0
  grep -Eq "^\| $1 \| $2 \| [0-9.]+ s \| [0-9.]+x \|$" <<<"$table"
}
while IFS='|' read -r part pattern; do
  check 'row "$part" "$pattern"' "no ratio row \"$part | $pattern\" in: $table"
done <<'ROWS'
scripts|reading [0-9]+ lines \| [0-9.]+ s \| wc -w
scripts|example site, unchanged \| [0-9.]+ s \| rsync -a
pour|[a-z]+ pour, first \| [0-9.]+ s \| rsync -a
pour|[a-z]+ pour, unchanged \| [0-9.]+ s \| rsync -a
fleet|[0-9]+ hosts, first \| [0-9.]+ s \| rsync to all at once
fleet|[0-9]+ hosts, unchanged \| [0-9.]+ s \| rsync to all at once
sparse|[0-9.]+[KMGT]? sparse file, first \| [0-9.]+ s \| rsync -aS
sparse|[0-9.]+[KMGT]? sparse file, unchanged \| [0-9.]+ s \| rsync -aS
prune|[0-9]+ files, first \| [0-9.]+ s \| rsync -a --delete
prune|[0-9]+ files, unchanged \| [0-9.]+ s \| rsync -a --delete
ROWS
if command -v ansible-playbook >/dev/null; then
  check 'row scripts "example site, unchanged \| [0-9.]+ s \| ansible-playbook"' "no Ansible row in: $table"
else
  check 'grep -q "ansible-playbook is not installed" <<<"$table"' "no line saying Ansible is missing: $table"
fi

((failures == 0)) || echo "$out"
echo "bench quick run: $passed checks passed, $failures failed"
((failures == 0))
