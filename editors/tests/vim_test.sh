#!/usr/bin/env bash
# The Vim files loaded headless (vim -Nu NONE -es): a *.mrvl file gets the file type mrvl, the
# syntax file loads without an error, and the sample's words get their groups (the commentary
# rule first). Usage: vim_test.sh EDITORS-DIR; exits 77 (skipped) when vim is not installed.
set -euo pipefail
editors=$1
if ! command -v vim >/dev/null 2>&1; then
  echo "SKIP: vim is not installed (scripts/deps.sh installs it)"
  exit 77
fi
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cp "$editors/tests/grammar.test.mrvl" "$scratch/sample.mrvl"
# line, column, the group expected there (the lines of tests/grammar.test.mrvl)
cat >"$scratch/expect" <<'TABLE'
2 1 mrvlCommentary
2 70 mrvlCommentary
5 3 mrvlTarget
8 5 mrvlKindVerbName
8 12 mrvlKind
8 22 mrvlString
8 29 mrvlAssignArrow
8 38 mrvlComment
16 7 mrvlProperty
16 12 mrvlOperator
16 15 mrvlFunction
23 15 mrvlString
23 18 mrvlQuoteSingle
23 25 mrvlString
27 7 mrvlAdverb
30 7 mrvlAdverb
32 10 mrvlKind
35 5 mrvlVerb
37 11 mrvlNumber
37 21 mrvlNumber
37 27 mrvlNumber
37 35 mrvlFunction
TABLE
cat >"$scratch/check.vim" <<VIM
set nocompatible
let &runtimepath = '$editors/vim,' . &runtimepath
filetype on
syntax on
let v:errmsg = ''
edit $scratch/sample.mrvl
let s:out = []
if &filetype !=# 'mrvl' | call add(s:out, 'the file type is "' . &filetype . '", not mrvl') | endif
if get(b:, 'current_syntax', '') !=# 'mrvl' | call add(s:out, 'the syntax file did not load') | endif
if !empty(v:errmsg) | call add(s:out, 'error while loading: ' . v:errmsg) | endif
for s:row in readfile('$scratch/expect')
  let [s:line, s:col, s:group] = split(s:row)
  let s:names = map(synstack(str2nr(s:line), str2nr(s:col)), 'synIDattr(v:val, "name")')
  if index(s:names, s:group) < 0
    call add(s:out, printf('line %s column %s: %s expected, found %s', s:line, s:col, s:group, string(s:names)))
  endif
endfor
call writefile(s:out, '$scratch/problems')
qall!
VIM
vim -Nu NONE -es -S "$scratch/check.vim" </dev/null || { echo "vim ended with status $?"; exit 1; }
[ -f "$scratch/problems" ] || { echo "vim did not run the check"; exit 1; }
if [ -s "$scratch/problems" ]; then
  cat "$scratch/problems"
  exit 1
fi
echo "vim: the file type, the syntax and $(wc -l <"$scratch/expect") words checked"
