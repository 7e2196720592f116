// The driver's own composite nodes, the arithmetic operators, sum and method invocation, nest as
// deep as a script line is long, in each other as well ("1 + (sum 2 + (sum ...))"). Their Eval,
// Resolve, ShortDescription and DumpTo therefore run on the walks below, which keep the nodes
// met on the way on an explicit stack instead of the machine stack. Each node only states what
// it is made of (Nested). List literals met on the way are walked in place as well (their value,
// resolution and dump are those of ListExpr); operands of any other kind are handled by their own
// operations.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "morvel/driverbottom/contracts.h"

namespace basicmath {

// What a node keeps while its operands are evaluated.
struct EvalState {
  double lhs = 0;
  double total = 0;
  driverbottom::Value value;
};

// One piece of a short description: a text, or an operand described by its ShortDescription.
struct DescribePiece {
  std::string text;
  driverbottom::Expr* operand = nullptr;
};

// One piece of a dump: a call on the writer; an operand written as the nested attribute field
// (NestedAttr); or an operand written in place by its own DumpTo.
struct DumpPiece {
  enum Kind { Call, Field, Inline } kind;
  std::function<void(driverbottom::IndentWriter&)> call;
  std::string field;
  driverbottom::Expr* operand = nullptr;

  static DumpPiece Calling(std::function<void(driverbottom::IndentWriter&)> call) {
    return {Call, std::move(call), "", nullptr};
  }
  static DumpPiece AsField(std::string field, driverbottom::Expr* operand) {
    return {Field, nullptr, std::move(field), operand};
  }
  static DumpPiece InPlace(driverbottom::Expr* operand) { return {Inline, nullptr, "", operand}; }
};

class Nested : public virtual driverbottom::Expr {
 public:
  // The operands that Eval evaluates, in order: the index-th one, or null after the last.
  virtual driverbottom::Expr* EvalOperand(size_t index) = 0;
  // Takes the value of the index-th operand (it may stop the program).
  virtual void TakeOperand(EvalState& state, size_t index, const driverbottom::Value& value) = 0;
  // The node's value once every operand was taken.
  virtual driverbottom::Value Finish(EvalState& state, driverbottom::RuntimeStorage& storage) = 0;
  // The operands that Resolve resolves, in order.
  virtual void ResolveOperands(std::vector<driverbottom::Expr*>& out) = 0;
  // The short description, piece by piece in order.
  virtual void Describe(std::vector<DescribePiece>& out) = 0;
  // The dump, piece by piece in order.
  virtual void DumpPieces(std::vector<DumpPiece>& out) = 0;
};

driverbottom::Value EvalNested(Nested* node, driverbottom::RuntimeStorage& storage);
// Resolves every operand, depth first in order, and answers MAY_BE_BOUND.
driverbottom::BindingRequirement ResolveNested(Nested* node, driverbottom::Resolver& resolver);
std::string DescribeNested(Nested* node);
// The same lines as every node writing its operands with NestedAttr; a nested node written as a
// field gets the field's line and one more level of indentation, as NestedAttr gives it.
void DumpNested(Nested* node, driverbottom::IndentWriter& writer);

}  // namespace basicmath
