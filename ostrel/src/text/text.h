// join: the prefix function that makes one text from its operands, in any mode in which they
// are known.
//
//   env "SITE_ROOT" => root
//   ensure Directory "pages" => pages
//     path <- join [root, "/pages/", 2026]
//
// Each operand is evaluated when the expression is: a text is taken as it is, a number in its
// shortest form (2026, 2.5), a value with a text form (an env value, a directory) by that text,
// and a list by its members in order, nested lists included; the pieces are put together with
// nothing between them. So join works in modes 1 and 2 as soon as what it joins is bound.
// While an operand is absent (a coin before mode 2, a find that found nothing) the join is
// absent too. Anything else (a map, an object without a text form) is reported at the join as
// "join: a %T has no text form" and the join is absent.
#pragma once

#include <string>

#include "morvel/driverbottom/driverbottom.h"
#include "ostrel/corebottom/core.h"

namespace text {

class JoinExpr : public virtual driverbottom::Expr {
 public:
  JoinExpr(corebottom::Tools* tools, driverbottom::Token* me, driverbottom::Exprs parts)
      : tools_(tools), me_(me), parts_(std::move(parts)) {}

  const driverbottom::Exprs& Parts() const { return parts_; }

  // ERROR_OCCURRED when an operand fails to resolve; otherwise MAY_BE_BOUND.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  // The joined text, or absent (see above).
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;
  const driverbottom::Location* Loc() override { return me_->Loc(); }
  // "join(a, b)" with the operands' own text forms.
  std::string String() const override;
  std::string ShortDescription() override { return String(); }
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  corebottom::Tools* tools_;
  driverbottom::Token* me_;
  driverbottom::Exprs parts_;
};

// Prefix, precedence 1 (as sum: "join a + b" joins the sum), not left-associative. Reports
// "join expr..." at the word when nothing follows it.
class JoinFunc : public driverbottom::Function {
 public:
  explicit JoinFunc(corebottom::Tools* tools) : tools_(tools) {}

  bool Associativity() override { return false; }
  driverbottom::Fixity Fixity() override { return "prefix"; }
  int Precedence() override { return 1; }
  driverbottom::Expr* ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                 const driverbottom::Exprs& after) override;

 private:
  corebottom::Tools* tools_;
};

driverbottom::Function* MakeJoinFunc(corebottom::Tools* tools);

}  // namespace text
