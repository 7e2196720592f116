// Grouping tokens: before an expression is built, every bracketed run of tokens is replaced by
// one token that holds the run, its opening and closing punctuation included.
#pragma once

#include <optional>
#include <string>

#include "morvel/driverbottom/coretools.h"

namespace exprs {

class groupToken : public virtual driverbottom::Token {
 public:
  explicit groupToken(driverbottom::Tokens tokens) : Tokens(std::move(tokens)) {}
  // The location of the opening bracket.
  const driverbottom::Location* Loc() override { return Tokens.front()->Loc(); }
  // The text of every token of the run, joined with single spaces.
  std::string String() const override;
  // The tokens strictly between the brackets.
  driverbottom::Tokens Inner() const { return driverbottom::Tokens(Tokens.begin() + 1, Tokens.end() - 1); }
  bool IsEmpty() const { return Tokens.size() == 2; }

  driverbottom::Tokens Tokens;
};

// "(" ... ")": the expression inside.
class Bracketed : public groupToken {
  using groupToken::groupToken;
};

// "[" ... "]": a list literal.
class AsList : public groupToken {
  using groupToken::groupToken;
};

// "{" ... "}": a map literal; only the empty "{}" is defined.
class AsMap : public groupToken {
  using groupToken::groupToken;
};

// The tokens with every bracketed run replaced by its grouping token, or nothing after the
// problems were reported: an unexpected punctuation character, and then each bracket left open
// around it, innermost first.
std::optional<driverbottom::Tokens> ReduceParens(errorsink::ErrorRepI& reporter, const driverbottom::Tokens& tokens);

// The position of a token within its line, for reports at the current line.
int OffsetOf(driverbottom::Token* token);

}  // namespace exprs
