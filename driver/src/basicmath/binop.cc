#include "basicmath/binop.h"

#include <vector>

#include "morvel/utils/log.h"

namespace basicmath {

// A chain of operators ("1 + 2 + 3 + ...") nests as deep as the line is long. Every operation
// below therefore walks the operators nested in a node with an explicit stack, so the depth costs
// no machine stack; the operands that are no operators are handled by their own operations.

namespace {

// Integers and floating-point numbers are numbers; anything else is not.
bool asDouble(const driverbottom::Value& value, double& out) {
  if (value.IsNumber()) {
    out = value.Number();
    return true;
  }
  if (value.IsInteger()) {
    out = static_cast<double>(value.Integer());
    return true;
  }
  return false;
}

}  // namespace

driverbottom::Value binop::Eval(driverbottom::RuntimeStorage& storage) {
  // The operators whose left operand is being worked out, or whose right one is (haveLhs).
  struct Open {
    const binop* node;
    bool haveLhs;
    double lhs;
  };
  std::vector<Open> open{{this, false, 0}};
  for (;;) {
    const Open& top = open.back();
    driverbottom::Expr* operand = top.haveLhs ? top.node->rhs_ : top.node->lhs_;
    if (auto* inner = dynamic_cast<const binop*>(operand)) {
      open.push_back({inner, false, 0});
      continue;
    }
    double value = 0;
    if (!asDouble(operand->Eval(storage), value)) {
      utils::Stopf(top.haveLhs ? "rhs of %s was not a number" : "lhs of %s was not a number", {top.node->op_.word});
    }
    // value is an operand of the top operator; every operator it completes passes its result on.
    for (;;) {
      Open& waiting = open.back();
      if (!waiting.haveLhs) {
        waiting.haveLhs = true;
        waiting.lhs = value;
        break;
      }
      value = waiting.node->op_.compute(waiting.lhs, value);
      open.pop_back();
      if (open.empty()) return value;
    }
  }
}

driverbottom::BindingRequirement binop::Resolve(driverbottom::Resolver& resolver) {
  // Left operand before right one, depth first.
  std::vector<driverbottom::Expr*> todo{this};
  while (!todo.empty()) {
    driverbottom::Expr* next = todo.back();
    todo.pop_back();
    if (auto* node = dynamic_cast<binop*>(next)) {
      todo.push_back(node->rhs_);
      todo.push_back(node->lhs_);
    } else {
      next->Resolve(resolver);
    }
  }
  return driverbottom::MAY_BE_BOUND;
}

std::string binop::ShortDescription() { return String(); }

const driverbottom::Location* binop::Loc() { return me_->Loc(); }

// "%s [%s,%s]" with the operation's name and the operands' short descriptions.
std::string binop::String() const {
  struct Piece {
    driverbottom::Expr* expr;  // an operand to describe, or null for text
    std::string text;
  };
  std::string out;
  std::vector<Piece> todo;
  auto expand = [&](const binop* node) {
    out += node->op_.opname;
    out += " [";
    todo.push_back({nullptr, "]"});
    todo.push_back({node->rhs_, ""});
    todo.push_back({nullptr, ","});
    todo.push_back({node->lhs_, ""});
  };
  expand(this);
  while (!todo.empty()) {
    Piece next = std::move(todo.back());
    todo.pop_back();
    if (next.expr == nullptr) {
      out += next.text;
    } else if (auto* node = dynamic_cast<const binop*>(next.expr)) {
      expand(node);
    } else {
      out += next.expr->ShortDescription();
    }
  }
  return out;
}

// The operator's name, its location, and the operands as the nested attributes "lhs" and "rhs".
// An operand that is itself an operator is written in place, with the same lines NestedAttr
// would write around it.
void binop::DumpTo(driverbottom::IndentWriter& writer) {
  struct Step {
    enum Kind { Node, Field, Close, End } kind;
    binop* node;
    const char* field;
  };
  std::vector<Step> todo{{Step::Node, this, nullptr}};
  while (!todo.empty()) {
    Step step = todo.back();
    todo.pop_back();
    switch (step.kind) {
      case Step::Node:
        writer.Intro("%s", {step.node->op_.opname});
        writer.AttrsWhere(step.node);
        todo.push_back({Step::End, step.node, nullptr});
        todo.push_back({Step::Field, step.node, "rhs"});
        todo.push_back({Step::Field, step.node, "lhs"});
        break;
      case Step::Field: {
        driverbottom::Expr* operand = step.field[0] == 'l' ? step.node->lhs_ : step.node->rhs_;
        auto* inner = dynamic_cast<binop*>(operand);
        if (inner == nullptr) {
          writer.NestedAttr(step.field, operand);
          break;
        }
        writer.IndPrintf("%s:\n", {step.field});
        writer.Indent();
        todo.push_back({Step::Close, inner, nullptr});
        todo.push_back({Step::Node, inner, nullptr});
        break;
      }
      case Step::Close:
        writer.UnIndent();
        break;
      case Step::End:
        writer.EndAttrs();
        break;
    }
  }
}

driverbottom::Expr* binopFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                          const driverbottom::Exprs& after) {
  if (before.size() != 1) {
    tools_.Reporter->ReportAtf(me->Loc(), "%s requires left operand", {op_.symbol});
    return nullptr;
  }
  if (after.size() != 1) {
    tools_.Reporter->ReportAtf(me->Loc(), "%s requires right operand", {op_.symbol});
    return nullptr;
  }
  return op_.makeNode(op_, me, before[0], after[0]);
}

}  // namespace basicmath
