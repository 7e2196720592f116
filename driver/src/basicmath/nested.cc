#include "basicmath/nested.h"

#include "morvel/utils/format.h"
#include "parser/exprs/exprs.h"

namespace basicmath {

using driverbottom::Expr;
using driverbottom::Value;

namespace {

// A list literal met on a walk is walked in place too, so that lists and these nodes may nest in
// each other ("sum [sum [...]]") as deep as a line allows. Its value, resolution and dump are
// those of ListExpr: its members' values in order; each member resolved in order; "List", its
// location and each member as the nested attribute "entry k".
exprs::ListExpr* asList(Expr* e) { return driverbottom::Cast<exprs::ListExpr>(e); }

bool walked(Expr* e) { return driverbottom::Cast<Nested>(e) != nullptr || asList(e) != nullptr; }

}  // namespace

Value EvalNested(Nested* node, driverbottom::RuntimeStorage& storage) {
  // A node or a list literal whose operands are being evaluated.
  struct Open {
    Nested* node = nullptr;
    driverbottom::Exprs members;  // of a list literal (node is null)
    size_t next = 0;
    EvalState state;
    driverbottom::ValueList values;  // of a list literal, so far
  };
  auto opening = [](Expr* e) {
    Open frame;
    frame.node = driverbottom::Cast<Nested>(e);
    if (frame.node == nullptr) frame.members = asList(e)->Members();
    return frame;
  };
  // Hands the value of its current operand to a frame.
  auto take = [](Open& frame, Value value) {
    if (frame.node != nullptr) {
      frame.node->TakeOperand(frame.state, frame.next, value);
    } else {
      frame.values.push_back(std::move(value));
    }
    frame.next++;
  };
  std::vector<Open> open;
  open.push_back(opening(node));
  for (;;) {
    Open& top = open.back();
    bool finished;
    Expr* operand = nullptr;
    if (top.node != nullptr) {
      operand = top.node->EvalOperand(top.next);
      finished = operand == nullptr;
    } else {
      finished = top.next == top.members.size();
      if (!finished) operand = top.members[top.next];
    }
    if (finished) {
      Value done = top.node != nullptr ? top.node->Finish(top.state, storage) : Value(std::move(top.values));
      open.pop_back();
      if (open.empty()) return done;
      take(open.back(), std::move(done));
    } else if (walked(operand)) {
      open.push_back(opening(operand));
    } else {
      take(top, storage.Eval(operand));
    }
  }
}

driverbottom::BindingRequirement ResolveNested(Nested* node, driverbottom::Resolver& resolver) {
  std::vector<Expr*> todo{node};
  std::vector<Expr*> operands;
  while (!todo.empty()) {
    Expr* next = todo.back();
    todo.pop_back();
    if (auto* inner = driverbottom::Cast<Nested>(next)) {
      operands.clear();
      inner->ResolveOperands(operands);
      todo.insert(todo.end(), operands.rbegin(), operands.rend());
    } else if (auto* list = asList(next)) {
      driverbottom::Exprs members = list->Members();
      todo.insert(todo.end(), members.rbegin(), members.rend());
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
    } else if (auto* inner = driverbottom::Cast<Nested>(next.operand)) {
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
  auto expand = [&](Expr* e) {
    pieces.clear();
    if (auto* inner = driverbottom::Cast<Nested>(e)) {
      inner->DumpPieces(pieces);
    } else {
      exprs::ListExpr* list = asList(e);
      pieces.push_back(DumpPiece::Calling([list](driverbottom::IndentWriter& w) {
        w.Intro("List");
        w.AttrsWhere(list);
      }));
      driverbottom::Exprs members = list->Members();
      for (size_t k = 0; k < members.size(); k++) {
        pieces.push_back(DumpPiece::AsField(utils::Sprintf("entry %d", {k}), members[k]));
      }
      pieces.push_back(DumpPiece::Calling([](driverbottom::IndentWriter& w) { w.EndAttrs(); }));
    }
    for (auto at = pieces.rbegin(); at != pieces.rend(); ++at) todo.push_back(std::move(*at));
  };
  while (!todo.empty()) {
    DumpPiece next = std::move(todo.back());
    todo.pop_back();
    switch (next.kind) {
      case DumpPiece::Call:
        next.call(writer);
        break;
      case DumpPiece::Field:
        if (!walked(next.operand)) {
          writer.NestedAttr(next.field, next.operand);
          break;
        }
        writer.IndPrintf("%s:\n", {next.field});
        writer.Indent();
        todo.push_back(DumpPiece::Calling([](driverbottom::IndentWriter& w) { w.UnIndent(); }));
        expand(next.operand);
        break;
      case DumpPiece::Inline:
        if (walked(next.operand)) {
          expand(next.operand);
        } else if (next.operand != nullptr) {
          next.operand->DumpTo(writer);
        }
        break;
    }
  }
}

}  // namespace basicmath
