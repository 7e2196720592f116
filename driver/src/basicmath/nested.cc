#include "basicmath/nested.h"

namespace basicmath {

using driverbottom::Expr;
using driverbottom::Value;

Value EvalNested(Nested* node, driverbottom::RuntimeStorage& storage) {
  struct Open {
    Nested* node;
    size_t next;
    EvalState state;
  };
  std::vector<Open> open;
  open.push_back({node, 0, {}});
  for (;;) {
    Open& top = open.back();
    Expr* operand = top.node->EvalOperand(top.next);
    if (operand == nullptr) {
      Value done = top.node->Finish(top.state, storage);
      open.pop_back();
      if (open.empty()) return done;
      Open& parent = open.back();
      parent.node->TakeOperand(parent.state, parent.next++, done);
    } else if (auto* inner = dynamic_cast<Nested*>(operand)) {
      open.push_back({inner, 0, {}});
    } else {
      top.node->TakeOperand(top.state, top.next++, operand->Eval(storage));
    }
  }
}

driverbottom::BindingRequirement ResolveNested(Nested* node, driverbottom::Resolver& resolver) {
  std::vector<Expr*> todo{node};
  std::vector<Expr*> operands;
  while (!todo.empty()) {
    Expr* next = todo.back();
    todo.pop_back();
    if (auto* inner = dynamic_cast<Nested*>(next)) {
      operands.clear();
      inner->ResolveOperands(operands);
      todo.insert(todo.end(), operands.rbegin(), operands.rend());
    } else if (next != nullptr) {
      next->Resolve(resolver);
    }
  }
  return driverbottom::MAY_BE_BOUND;
}

std::string DescribeNested(Nested* node) {
  std::string out;
  std::vector<DescribePiece> todo{{"", node}};
  std::vector<DescribePiece> pieces;
  while (!todo.empty()) {
    DescribePiece next = std::move(todo.back());
    todo.pop_back();
    if (next.operand == nullptr) {
      out += next.text;
    } else if (auto* inner = dynamic_cast<Nested*>(next.operand)) {
      pieces.clear();
      inner->Describe(pieces);
      for (auto at = pieces.rbegin(); at != pieces.rend(); ++at) todo.push_back(std::move(*at));
    } else {
      out += next.operand->ShortDescription();
    }
  }
  return out;
}

void DumpNested(Nested* node, driverbottom::IndentWriter& writer) {
  std::vector<DumpPiece> todo{DumpPiece::InPlace(node)};
  std::vector<DumpPiece> pieces;
  auto expand = [&](Nested* inner) {
    pieces.clear();
    inner->DumpPieces(pieces);
    for (auto at = pieces.rbegin(); at != pieces.rend(); ++at) todo.push_back(std::move(*at));
  };
  while (!todo.empty()) {
    DumpPiece next = std::move(todo.back());
    todo.pop_back();
    auto* inner = dynamic_cast<Nested*>(next.operand);
    switch (next.kind) {
      case DumpPiece::Call:
        next.call(writer);
        break;
      case DumpPiece::Field:
        if (inner == nullptr) {
          writer.NestedAttr(next.field, next.operand);
          break;
        }
        writer.IndPrintf("%s:\n", {next.field});
        writer.Indent();
        todo.push_back(DumpPiece::Calling([](driverbottom::IndentWriter& w) { w.UnIndent(); }));
        expand(inner);
        break;
      case DumpPiece::Inline:
        if (inner != nullptr) {
          expand(inner);
        } else if (next.operand != nullptr) {
          next.operand->DumpTo(writer);
        }
        break;
    }
  }
}

}  // namespace basicmath
