// Durations: the postfix function hours (as in "2 hours") and the value it makes.
#pragma once

#include <cstdint>
#include <string>

#include "morvel/driverbottom/driverbottom.h"
#include "ostrel/corebottom/core.h"

namespace coretime {

// A duration written in a script: an expression node that is its own value.
class TimeOf : public virtual driverbottom::Expr {
 public:
  TimeOf(driverbottom::Locatable* from, int64_t number, std::string unit)
      : from(from), number(number), unit(std::move(unit)) {}

  int64_t Number() const { return number; }
  const std::string& Unit() const { return unit; }

  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::MAY_BE_BOUND; }
  driverbottom::Value Eval(driverbottom::RuntimeStorage&) override { return this; }
  const driverbottom::Location* Loc() override { return from->Loc(); }
  std::string String() const override;
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  driverbottom::Locatable* from;
  int64_t number;
  std::string unit;
};

class HoursFunc : public driverbottom::Function {
 public:
  explicit HoursFunc(corebottom::Tools* tools) : tools(tools) {}

  bool Associativity() override { return false; }
  driverbottom::Fixity Fixity() override { return "postfix"; }
  int Precedence() override { return 1; }
  driverbottom::Expr* ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                 const driverbottom::Exprs& after) override;

 private:
  corebottom::Tools* tools;
};

driverbottom::Function* MakeHoursFunc(corebottom::Tools* tools);

// value without its fraction, toward zero; NaN gives 0 and values beyond the range of a
// 64-bit integer give its nearest end.
int64_t WholeNumber(double value);

}  // namespace coretime
