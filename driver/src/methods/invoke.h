// The "->" definition and its node.
#pragma once

#include <string>

#include "morvel/driverbottom/coretools.h"

namespace methods {

class InvokeExpr : public driverbottom::Expr {
 public:
  InvokeExpr(driverbottom::Token* me, driverbottom::Expr* on, driverbottom::Identifier* call, driverbottom::Exprs args)
      : me_(me), on_(on), call_(call), args_(std::move(args)) {}

  // Absent when on's value is absent; otherwise what the named method of the value answers for
  // the unevaluated on expression and arguments.
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;
  // Resolves on and the arguments; the method name is not a variable.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  const driverbottom::Location* Loc() override { return me_->Loc(); }
  // "Invoke{on->name(arg,arg)}" with the short descriptions of on and the arguments.
  std::string ShortDescription() override;
  std::string String() const override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  // Calls the named method of value, this invocation's receiver already evaluated.
  driverbottom::Value invokeOn(driverbottom::RuntimeStorage& storage, const driverbottom::Value& value) const;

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
