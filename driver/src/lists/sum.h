// The "sum" definition and its node.
#pragma once

#include <string>

#include "basicmath/nested.h"
#include "morvel/driverbottom/coretools.h"

namespace lists {

// Its operations run on the walks of basicmath/nested.h, so sums nested in sums (or in operators
// and invocations) take no machine stack.
class SumListExpr : public basicmath::Nested {
 public:
  SumListExpr(driverbottom::Token* me, driverbottom::Exprs exprs) : me_(me), exprs_(std::move(exprs)) {}

  // The total, from 0.0, of SumIt of every operand's value, in order.
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override {
    return basicmath::EvalNested(this, storage);
  }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    return basicmath::ResolveNested(this, resolver);
  }
  const driverbottom::Location* Loc() override { return me_->Loc(); }
  // "sum(" + the operands' short descriptions joined by ", " + ")".
  std::string ShortDescription() override { return basicmath::DescribeNested(this); }
  std::string String() const override { return ""; }
  void DumpTo(driverbottom::IndentWriter&) override {}

  // A double as itself; a list as the sum, from 0.0 and in order, of SumIt of its elements, at
  // any depth (walked with an explicit stack, so the depth costs no call stack). Anything else
  // stops the program through the logger with the value's type name.
  static double SumIt(const driverbottom::Value& value);

  driverbottom::Expr* EvalOperand(size_t index) override;
  void TakeOperand(basicmath::EvalState& state, size_t index, const driverbottom::Value& value) override;
  driverbottom::Value Finish(basicmath::EvalState& state, driverbottom::RuntimeStorage& storage) override;
  void ResolveOperands(std::vector<driverbottom::Expr*>& out) override;
  void Describe(std::vector<basicmath::DescribePiece>& out) override;
  void DumpPieces(std::vector<basicmath::DumpPiece>&) override {}  // a sum writes nothing

 private:
  driverbottom::Token* me_;
  driverbottom::Exprs exprs_;
};

class SumListFunc : public driverbottom::Function {
 public:
  explicit SumListFunc(driverbottom::CoreTools& tools) : tools_(tools) {}
  bool Associativity() override { return false; }
  driverbottom::Fixity Fixity() override { return "prefix"; }
  int Precedence() override { return 1; }
  driverbottom::Expr* ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                 const driverbottom::Exprs& after) override;

 private:
  driverbottom::CoreTools& tools_;
};

}  // namespace lists
