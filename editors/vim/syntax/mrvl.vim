" Vim syntax file for morvel deployment scripts (*.mrvl).
" A line that does not begin with white space is commentary; indented lines are script.
if exists("b:current_syntax")
  finish
endif

" Script lines: everything below is contained in them, so commentary lines get none of it.
syntax match mrvlCommentary "^\S.*$"
syntax match mrvlScript "^\s\+.*$" contains=@mrvlLine

syntax cluster mrvlLine contains=mrvlComment,mrvlString,mrvlAdverb,mrvlTeardown,mrvlAssign,mrvlProperty,mrvlNumber,mrvlFunction,mrvlOperator,mrvlTargetLine,mrvlVerb,mrvlKindVerb

syntax region mrvlString start=+"+ skip=+""+ end=+"+ end=+$+ contained oneline contains=mrvlQuoteDouble
syntax region mrvlString start=+'+ skip=+''+ end=+'+ end=+$+ contained oneline contains=mrvlQuoteSingle
syntax match mrvlQuoteDouble +""+ contained
syntax match mrvlQuoteSingle +''+ contained
syntax match mrvlNumber "\%([[:alnum:]_.]\)\@1<!\%(0x\x\+\|\d\+\%(\.\d\+\)\=\%([eE][+-]\=\d\+\)\=\)" contained
syntax match mrvlFunction "\%([[:alnum:]_.]\)\@1<!\<\%(sum\|join\|hours\|sensitive\)\>\%([[:alnum:]_.]\)\@!" contained
syntax match mrvlOperator "[!$%&*+\-/<=>|~]\+" contained
" After the operators: of two matches at one place, the one defined last wins.
syntax match mrvlComment "//.*$" contained
syntax match mrvlAssign "=>\s*\h[[:alnum:]_.]*" contained contains=mrvlAssignArrow
syntax match mrvlAssignArrow "=>" contained
syntax match mrvlProperty "^\s\+\zs\h[[:alnum:]_.]*\ze\s*<[-=]" contained
syntax match mrvlAdverb "@\a\+" contained
syntax match mrvlTeardown "@teardown\s\+\h[[:alnum:]_.]*" contained contains=mrvlAdverb
syntax match mrvlTargetLine "^\s\+target\s\+\h[[:alnum:]_.]*" contained contains=mrvlTarget
syntax match mrvlTarget "\<target\>" contained
syntax match mrvlVerb "^\s\+\zs\%(env\.secret\|env\|show\|files\.dir\|files\.copy\|policy\|attachPolicy\|allow\|action\|condition\|principal\)\%([[:alnum:]_.]\)\@!" contained
syntax match mrvlKindVerb "^\s\+\%(ensure\|find\|coin\)\s\+\h[[:alnum:]_.]*" contained contains=mrvlKindVerbName,mrvlKind
syntax match mrvlKindVerbName "\<\%(ensure\|find\|coin\)\>" contained
syntax match mrvlKind "\%(\%(ensure\|find\|coin\)\s\+\)\@<=\h[[:alnum:]_.]*" contained

highlight default link mrvlCommentary Comment
highlight default link mrvlComment Comment
highlight default link mrvlString String
highlight default link mrvlQuoteDouble SpecialChar
highlight default link mrvlQuoteSingle SpecialChar
highlight default link mrvlNumber Number
highlight default link mrvlFunction Function
highlight default link mrvlOperator Operator
highlight default link mrvlAssignArrow Operator
highlight default link mrvlAssign Identifier
highlight default link mrvlProperty Identifier
highlight default link mrvlAdverb PreProc
highlight default link mrvlTeardown Constant
highlight default link mrvlTarget Structure
highlight default link mrvlTargetLine Function
highlight default link mrvlVerb Statement
highlight default link mrvlKindVerbName Statement
highlight default link mrvlKind Type

let b:current_syntax = "mrvl"
