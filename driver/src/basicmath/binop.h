// The node shared by the arithmetic operators, and the definition that builds it.
#pragma once

#include <string>

#include "basicmath/nested.h"
#include "morvel/driverbottom/coretools.h"

namespace basicmath {

// What tells the four operators apart: their texts, precedence and computation.
struct Operation {
  const char* symbol;  // "+"
  const char* opname;  // "add", shown in short descriptions and dumps
  const char* word;    // "add", in the messages about operands that are not numbers
  int precedence;
  double (*compute)(double lhs, double rhs);
  // Makes the operator's own node (addExpr, ...).
  driverbottom::Expr* (*makeNode)(const Operation& op, driverbottom::Token* me, driverbottom::Expr* lhs,
                                  driverbottom::Expr* rhs);
};

// An operator applied to two operands. Its location is the operator token's. Its operations run
// on the walks of nested.h, so operators nested in operators (or in sums and invocations) take no
// machine stack.
class binop : public Nested {
 public:
  binop(const Operation& op, driverbottom::Token* me, driverbottom::Expr* lhs, driverbottom::Expr* rhs)
      : op_(op), me_(me), lhs_(lhs), rhs_(rhs) {}

  // Both operands as numbers (left first; a failure stops the program before the right one is
  // evaluated), combined in double precision.
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override { return EvalNested(this, storage); }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    return ResolveNested(this, resolver);
  }
  // "%s [%s,%s]": the operation's name and the operands' short descriptions.
  std::string ShortDescription() override { return DescribeNested(this); }
  const driverbottom::Location* Loc() override;
  // The same text as the short description.
  std::string String() const override { return DescribeNested(const_cast<binop*>(this)); }
  // The operation's name, its location, and the operands as the nested attributes "lhs", "rhs".
  void DumpTo(driverbottom::IndentWriter& writer) override { DumpNested(this, writer); }

  driverbottom::Expr* Lhs() const { return lhs_; }
  driverbottom::Expr* Rhs() const { return rhs_; }

  driverbottom::Expr* EvalOperand(size_t index) override;
  void TakeOperand(EvalState& state, size_t index, const driverbottom::Value& value) override;
  driverbottom::Value Finish(EvalState& state, driverbottom::RuntimeStorage& storage) override;
  void ResolveOperands(std::vector<driverbottom::Expr*>& out) override;
  void Describe(std::vector<DescribePiece>& out) override;
  void DumpPieces(std::vector<DumpPiece>& out) override;

 private:
  const Operation& op_;
  driverbottom::Token* me_;
  driverbottom::Expr* lhs_;
  driverbottom::Expr* rhs_;
};

class addExpr final : public binop {
  using binop::binop;
};
class subExpr final : public binop {
  using binop::binop;
};
class multiplyExpr final : public binop {
  using binop::binop;
};
class divExpr final : public binop {
  using binop::binop;
};

// The definition of one operator (addFunc, subFunc, multiplyFunc, divFunc differ only in their
// Operation): infix, left-associative, reporting a missing or extra operand at the operator.
class binopFunc final : public driverbottom::Function {
 public:
  binopFunc(driverbottom::CoreTools& tools, const Operation& op) : op_(op), tools_(tools) {}
  bool Associativity() override { return true; }
  driverbottom::Fixity Fixity() override { return "infix"; }
  int Precedence() override { return op_.precedence; }
  driverbottom::Expr* ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                 const driverbottom::Exprs& after) override;

 private:
  const Operation& op_;
  driverbottom::CoreTools& tools_;
};

}  // namespace basicmath
