#!/usr/bin/env bash
# The TextMate grammar against the scopes the test files expect (vscode-tmgrammar-test, which
# scripts/deps.sh installs with npm into build/npm-tools).
# Usage: grammar_test.sh TOOLS-DIR EDITORS-DIR; exits 77 (skipped) when the tool is not there.
set -euo pipefail
tools=$1 editors=$2
tool=$tools/node_modules/.bin/vscode-tmgrammar-test
if ! command -v node >/dev/null 2>&1; then
  echo "SKIP: node is not installed (scripts/deps.sh installs npm and the grammar's test tool)"
  exit 77
fi
if [ ! -x "$tool" ]; then
  echo "SKIP: $tool is not installed (scripts/deps.sh installs it with npm)"
  exit 77
fi
cd "$editors"
"$tool" --compact -g mrvl.tmLanguage.json 'tests/*.test.mrvl'
