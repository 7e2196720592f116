#include "parser/exprs/nested.h"

#include <string>
#include <utility>
#include <vector>

#include "morvel/utils/format.h"
#include "parser/exprs/exprs.h"

namespace exprs {

using driverbottom::Describable;
using driverbottom::Expr;
using driverbottom::Value;

namespace {

bool isLiteral(Expr* e) { return driverbottom::Cast<ListExpr>(e) != nullptr || driverbottom::Cast<MapExpr>(e) != nullptr; }

// A literal on the walk: the expressions it holds (a list's members, a map's pair values, with
// the pairs' keys) and how far the walk has got.
struct literalFrame {
  explicit literalFrame(Expr* literal) {
    if (auto* map = driverbottom::Cast<MapExpr>(literal)) {
      isMap = true;
      for (driverbottom::MapEntry* pair : map->Members()) {
        keys.push_back(pair->Key()->Id());
        values.push_back(pair->Value());
      }
    } else {
      values = driverbottom::Cast<ListExpr>(literal)->Members();
    }
  }

  bool isMap = false;
  Exprs values;
  std::vector<std::string> keys;
  size_t next = 0;
  driverbottom::ValueList list;  // the values so far
  driverbottom::ValueMap map;
};

// Hands the value of the current member to its literal; a later pair replaces an earlier one
// with the same key.
void deliver(literalFrame& frame, Value value) {
  if (frame.isMap) {
    frame.map[frame.keys[frame.next]] = std::move(value);
  } else {
    frame.list.push_back(std::move(value));
  }
  frame.next++;
}

// A node whose dump the walk writes itself, with the members it writes as nested attributes.
struct dumpFrame {
  const char* label;  // "entry %d" or "pair %d" with the member's index, or "value"
  bool numbered;
  std::vector<Describable*> members;
  size_t next = 0;
  bool inlined;  // written in place of a NestedAttr: its field line and an indentation precede it
};

bool dumpsInline(Describable* d) {
  return driverbottom::Cast<ListExpr>(d) != nullptr || driverbottom::Cast<MapExpr>(d) != nullptr ||
         driverbottom::Cast<MapPair>(d) != nullptr;
}

// Writes the node's introduction and attributes up to its members.
dumpFrame openDump(Describable* node, driverbottom::IndentWriter& writer, bool inlined) {
  dumpFrame frame{"entry %d", true, {}, 0, inlined};
  if (auto* list = driverbottom::Cast<ListExpr>(node)) {
    writer.Intro("List");
    writer.AttrsWhere(node);
    for (Expr* member : list->Members()) frame.members.push_back(member);
  } else if (auto* map = driverbottom::Cast<MapExpr>(node)) {
    writer.Intro("Map");
    writer.AttrsWhere(node);
    frame.label = "pair %d";
    for (driverbottom::MapEntry* pair : map->Members()) frame.members.push_back(pair);
  } else {
    auto* pair = driverbottom::Cast<MapPair>(node);
    writer.Intro("MapPair");
    writer.AttrsWhere(node);
    writer.TextAttr("key", pair->Key()->Id());
    frame.label = "value";
    frame.numbered = false;
    frame.members.push_back(pair->Value());
  }
  return frame;
}

}  // namespace

driverbottom::BindingRequirement ResolveNested(Expr* literal, driverbottom::Resolver& resolver) {
  // Members report their own failures; a literal may be bound whatever they answered.
  std::vector<literalFrame> stack;
  stack.emplace_back(literal);
  while (!stack.empty()) {
    literalFrame& top = stack.back();
    if (top.next == top.values.size()) {
      stack.pop_back();
      continue;
    }
    Expr* member = top.values[top.next++];
    if (isLiteral(member)) {
      stack.emplace_back(member);
    } else if (member != nullptr) {
      member->Resolve(resolver);
    }
  }
  return driverbottom::MAY_BE_BOUND;
}

Value EvalNested(Expr* literal, driverbottom::RuntimeStorage& storage) {
  std::vector<literalFrame> stack;
  stack.emplace_back(literal);
  for (;;) {
    literalFrame& top = stack.back();
    if (top.next < top.values.size()) {
      Expr* member = top.values[top.next];
      if (isLiteral(member)) {
        stack.emplace_back(member);  // its value is delivered when it is complete
      } else {
        deliver(top, storage.Eval(member));
      }
      continue;
    }
    Value done = top.isMap ? Value(std::move(top.map)) : Value(std::move(top.list));
    stack.pop_back();
    if (stack.empty()) return done;
    deliver(stack.back(), std::move(done));
  }
}

void DumpNested(Describable* node, driverbottom::IndentWriter& writer) {
  // A nested literal is written as NestedAttr writes it: its field line, one level deeper, its
  // own dump, and the level closed again.
  std::vector<dumpFrame> stack;
  stack.push_back(openDump(node, writer, false));
  while (!stack.empty()) {
    dumpFrame& top = stack.back();
    if (top.next == top.members.size()) {
      const bool inlined = top.inlined;
      stack.pop_back();
      writer.EndAttrs();
      if (inlined) writer.UnIndent();
      continue;
    }
    const size_t k = top.next++;
    const std::string field = top.numbered ? utils::Sprintf(top.label, {k}) : std::string(top.label);
    Describable* member = top.members[k];
    if (member != nullptr && dumpsInline(member)) {
      writer.IndPrintf("%s:\n", {field});
      writer.Indent();
      stack.push_back(openDump(member, writer, true));
    } else {
      writer.NestedAttr(field, member);
    }
  }
}

}  // namespace exprs
