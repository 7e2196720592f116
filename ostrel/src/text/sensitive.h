// sensitive: the prefix function that marks a value as secret, so that no output of the program
// shows it (morvel/utils/secrets.h). (Named so that a script's own names, such as "secret",
// stay free; env.secret marks an environment variable's value at the source.)
//
//   coin Text "dsn" => dsn
//     parts <- ["postgres://app:", sensitive password, "@db/app"]
//
// The operand is evaluated when the expression is, and the value is the operand's own: a text
// or a number is made a secret as it is (a number by its shortest text form), a list member by
// member (nested lists included), and a value with a text form (an env value, a coin) comes back
// as a text form that makes each text it answers a secret before answering it. So whatever is
// built from the value (a join, a Text, a property) holds the secret and is masked where it is
// printed. While the operand is absent the value is absent too. Anything else (a map, an object
// without a text form) is reported at the word as "sensitive: a %T has no text form" and the value
// is absent.
#pragma once

#include <string>

#include "morvel/driverbottom/driverbottom.h"
#include "ostrel/corebottom/core.h"

namespace text {

class SensitiveExpr : public virtual driverbottom::Expr {
 public:
  SensitiveExpr(corebottom::Tools* tools, driverbottom::Token* me, driverbottom::Expr* operand)
      : tools_(tools), me_(me), operand_(operand) {}

  // ERROR_OCCURRED when the operand fails to resolve; otherwise MAY_BE_BOUND.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  // The operand's value, made secret (see above), or absent.
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;
  const driverbottom::Location* Loc() override { return me_->Loc(); }
  // "sensitive(x)" with the operand's own text form.
  std::string String() const override;
  std::string ShortDescription() override { return String(); }
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  corebottom::Tools* tools_;
  driverbottom::Token* me_;
  driverbottom::Expr* operand_;
};

// Prefix, precedence 1 (as join), one operand. Reports "sensitive expr" at the word when nothing
// or more than one operand follows it.
class SensitiveFunc : public driverbottom::Function {
 public:
  explicit SensitiveFunc(corebottom::Tools* tools) : tools_(tools) {}

  bool Associativity() override { return false; }
  driverbottom::Fixity Fixity() override { return "prefix"; }
  int Precedence() override { return 1; }
  driverbottom::Expr* ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                 const driverbottom::Exprs& after) override;

 private:
  corebottom::Tools* tools_;
};

driverbottom::Function* MakeSensitiveFunc(corebottom::Tools* tools);

}  // namespace text
