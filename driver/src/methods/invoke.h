// The "->" definition and its node.
#pragma once

#include <string>

#include "basicmath/nested.h"
#include "morvel/driverbottom/coretools.h"

namespace methods {

// Its operations run on the walks of basicmath/nested.h, so invocations nested as receivers or
// arguments (or in operators and sums) take no machine stack.
class InvokeExpr : public basicmath::Nested {
 public:
  InvokeExpr(driverbottom::Token* me, driverbottom::Expr* on, driverbottom::Identifier* call, driverbottom::Exprs args)
      : me_(me), on_(on), call_(call), args_(std::move(args)) {}

  // Absent when on's value is absent; otherwise what the named method of the value answers for
  // the unevaluated on expression and arguments.
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override {
    return basicmath::EvalNested(this, storage);
  }
  // Resolves on and the arguments; the method name is not a variable.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    return basicmath::ResolveNested(this, resolver);
  }
  const driverbottom::Location* Loc() override { return me_->Loc(); }
  // "Invoke{on->name(arg,arg)}" with the short descriptions of on and the arguments.
  std::string ShortDescription() override { return basicmath::DescribeNested(this); }
  std::string String() const override { return basicmath::DescribeNested(const_cast<InvokeExpr*>(this)); }
  // "Invoke", the location, the nested attributes "on" and "meth", and the list "args".
  void DumpTo(driverbottom::IndentWriter& writer) override { basicmath::DumpNested(this, writer); }

  // Only the receiver is evaluated here; the method evaluates what it needs itself.
  driverbottom::Expr* EvalOperand(size_t index) override { return index == 0 ? on_ : nullptr; }
  void TakeOperand(basicmath::EvalState& state, size_t, const driverbottom::Value& value) override {
    state.value = value;
  }
  driverbottom::Value Finish(basicmath::EvalState& state, driverbottom::RuntimeStorage& storage) override;
  void ResolveOperands(std::vector<driverbottom::Expr*>& out) override;
  void Describe(std::vector<basicmath::DescribePiece>& out) override;
  void DumpPieces(std::vector<basicmath::DumpPiece>& out) override;

 private:
  driverbottom::Token* me_;
  driverbottom::Expr* on_;
  driverbottom::Identifier* call_;
  driverbottom::Exprs args_;
};

class InvokeFunc : public driverbottom::Function {
 public:
  explicit InvokeFunc(driverbottom::CoreTools& tools) : tools_(tools) {}
  bool Associativity() override { return true; }
  driverbottom::Fixity Fixity() override { return "infix"; }
  int Precedence() override { return 10; }
  // Needs one value before the operator and a method name (a variable-style name) after it;
  // anything else is an error of the script, reported at the operator.
  driverbottom::Expr* ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                 const driverbottom::Exprs& after) override;

 private:
  driverbottom::CoreTools& tools_;
};

}  // namespace methods
