/*
 * Turns a line's tokens into expression trees, either one for the whole line or one per top-level
 * token. Both routes first fold brackets into grouping tokens, then hand the result to a reducer
 * made for that call. Problems go to the shared reporter, and the caller gets an empty, not-ok
 * result.
 */
#include "parser/exprs/exprs.h"
#include "parser/exprs/grouping.h"
#include "parser/exprs/reducer.h"

namespace exprs {

using driverbottom::ParseMultipleResult;
using driverbottom::ParseResult;
using driverbottom::Scope;
using driverbottom::Tokens;

namespace {

class exprParser : public driverbottom::ExprParser {
 public:
  explicit exprParser(driverbottom::CoreTools& tools) : tools_(tools) {}

  ParseResult Parse(Scope* scope, const Tokens& tokens) override {
    if (tokens.empty()) {
      tools_.Reporter->Reportf(0, "no expression found");
      return {};
    }
    std::optional<Tokens> grouped = ReduceParens(*tools_.Reporter, tokens);
    // The bracket mismatch has already been reported, so adding a report here would duplicate it.
    if (!grouped) return {};
    driverbottom::Expr* expr = reducer(tools_, scope).ParseOne(*grouped);
    if (expr == nullptr) return {};
    return {expr, true};
  }

  // One expression per top-level token; a parenthesised group gives the expression inside it.
  ParseMultipleResult ParseMultiple(Scope* scope, const Tokens& tokens) override {
    // No arguments is a valid result here, whereas Parse reports empty input as an error.
    if (tokens.empty()) return {{}, true};
    std::optional<Tokens> grouped = ReduceParens(*tools_.Reporter, tokens);
    if (!grouped) return {};
    reducer reduce(tools_, scope);
    driverbottom::Exprs exprs;
    for (driverbottom::Token* element : *grouped) {
      driverbottom::Expr* expr = nullptr;
      if (auto* group = driverbottom::Cast<Bracketed>(element)) {
        if (group->IsEmpty()) {
          tools_.Reporter->Reportf(OffsetOf(group), "no expression found in ()");
          return {};
        }
        expr = reduce.ParseOne(group->Inner());
      } else {
        // Neighbours are not combined: "a + b" yields three expressions, the middle one a "+"
        // without operands.
        expr = reduce.ParseToken(element);
      }
      // The first failure drops the expressions built so far and leaves later elements unexamined.
      if (expr == nullptr) return {};
      exprs.push_back(expr);
    }
    return {std::move(exprs), true};
  }

 private:
  driverbottom::CoreTools& tools_;
};

}  // namespace

driverbottom::ExprParser* NewExprParser(driverbottom::CoreTools& tools) { return driverbottom::New<exprParser>(tools); }

}  // namespace exprs
