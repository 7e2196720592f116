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
    Frame& top = open.back();
    if (top.next == top.list->size()) {
      double done = top.total;
      open.pop_back();
      if (open.empty()) return done;
      open.back().total += done;
      continue;
    }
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

// "sum sum ... 1" nests sums as deep as the line is long: the operations below walk the sums
// nested in the operands with an explicit stack, and leave every other operand to its own
// operation.

Value SumListExpr::Eval(driverbottom::RuntimeStorage& storage) {
  struct Open {
    const SumListExpr* sum;
    size_t next;
    double total;
  };
  std::vector<Open> open{{this, 0, 0.0}};
  for (;;) {
    Open& top = open.back();
    if (top.next == top.sum->exprs_.size()) {
      double done = top.total;
      open.pop_back();
      if (open.empty()) return done;
      open.back().total += done;  // a nested sum's value is a double: SumIt answers it unchanged
      continue;
    }
    driverbottom::Expr* operand = top.sum->exprs_[top.next++];
    if (auto* inner = dynamic_cast<const SumListExpr*>(operand)) {
      open.push_back({inner, 0, 0.0});
    } else {
      top.total += SumIt(operand->Eval(storage));
    }
  }
}

driverbottom::BindingRequirement SumListExpr::Resolve(driverbottom::Resolver& resolver) {
  std::vector<driverbottom::Expr*> todo(exprs_.rbegin(), exprs_.rend());
  while (!todo.empty()) {
    driverbottom::Expr* next = todo.back();
    todo.pop_back();
    if (auto* inner = dynamic_cast<SumListExpr*>(next)) {
      todo.insert(todo.end(), inner->exprs_.rbegin(), inner->exprs_.rend());
    } else {
      next->Resolve(resolver);
    }
  }
  return driverbottom::MAY_BE_BOUND;
}

std::string SumListExpr::ShortDescription() {
  // The sums whose descriptions are open, each with its next operand.
  struct Open {
    SumListExpr* sum;
    size_t next;
  };
  std::string out = "sum(";
  std::vector<Open> open{{this, 0}};
  while (!open.empty()) {
    Open& top = open.back();
    if (top.next == top.sum->exprs_.size()) {
      out += ")";
      open.pop_back();
      continue;
    }
    if (top.next > 0) out += ", ";
    driverbottom::Expr* operand = top.sum->exprs_[top.next++];
    if (auto* inner = dynamic_cast<SumListExpr*>(operand)) {
      out += "sum(";
      open.push_back({inner, 0});
    } else {
      out += operand->ShortDescription();
    }
  }
  return out;
}

}  // namespace lists
