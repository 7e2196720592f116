/*
 * Builds and evaluates the prefix sum. The function object checks its operands and wraps them in a
 * node; the node then answers the shared nested walks step by step, handing out operands by index,
 * folding each value into the state's total and returning that total at the end. Lists are
 * flattened per operand, on a heap-held stack instead of by recursion.
 */
#include "lists/sum.h"

#include <vector>

#include "lists/lists.h"
#include "morvel/utils/log.h"

namespace lists {

using driverbottom::Value;

driverbottom::Function* MakeSumFunc(driverbottom::CoreTools& tools) { return driverbottom::New<SumListFunc>(tools); }

driverbottom::Expr* SumListFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                            const driverbottom::Exprs& after) {
  if (!before.empty()) utils::Stop("should not have any before args");
  if (after.empty()) {
    const driverbottom::Location* at = me->Loc();
    tools_.Reporter->Report(at == nullptr ? 0 : at->Offset, "sum expr...");
    return nullptr;
  }
  return driverbottom::New<SumListExpr>(me, after);
}

double SumListExpr::SumIt(const Value& value) {
  if (value.IsNumber()) return value.Number();
  // The code below takes the value's list, so it relies on this call not returning.
  if (!value.IsList()) utils::StopThroughLoggerf("%T", {value});
  // Each open list keeps its own subtotal, which is added to its parent's when the list ends,
  // so the rounding is that of summing every nested list on its own.
  struct Frame {
    const driverbottom::ValueList* list;
    size_t next;
    double total;
  };
  std::vector<Frame> open{{&value.List(), 0, 0.0}};
  for (;;) {
    // Fetched afresh on each pass, since a push or pop below can leave the reference dangling; for
    // the same reason the subtotal is copied out before the pop.
    Frame& top = open.back();
    if (top.next == top.list->size()) {
      double done = top.total;
      open.pop_back();
      if (open.empty()) return done;
      open.back().total += done;
      continue;
    }
    // The position moves on before a nested list is pushed, so the parent resumes at the element
    // after it.
    const Value& element = (*top.list)[top.next++];
    if (element.IsNumber()) {
      top.total += element.Number();
    } else if (element.IsList()) {
      open.push_back({&element.List(), 0, 0.0});
    } else {
      utils::StopThroughLoggerf("%T", {element});
    }
  }
}

driverbottom::Expr* SumListExpr::EvalOperand(size_t index) { return index < exprs_.size() ? exprs_[index] : nullptr; }

void SumListExpr::TakeOperand(basicmath::EvalState& state, size_t, const Value& value) { state.total += SumIt(value); }

Value SumListExpr::Finish(basicmath::EvalState& state, driverbottom::RuntimeStorage&) { return state.total; }

void SumListExpr::ResolveOperands(std::vector<driverbottom::Expr*>& out) {
  out.insert(out.end(), exprs_.begin(), exprs_.end());
}

void SumListExpr::Describe(std::vector<basicmath::DescribePiece>& out) {
  out.push_back({"sum(", nullptr});
  for (size_t i = 0; i < exprs_.size(); i++) {
    if (i > 0) out.push_back({", ", nullptr});
    out.push_back({"", exprs_[i]});
  }
  out.push_back({")", nullptr});
}

}  // namespace lists
