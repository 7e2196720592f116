/*
 * Implements the join function, which turns its operands into one text. Reduction checks the
 * operands and builds an expression; evaluation flattens the values, lists included, and appends
 * their text forms in order. One unknown value makes the whole result absent.
 */
#include <vector>

#include "morvel/utils/format.h"
#include "text/text.h"

namespace text {

using driverbottom::Value;

driverbottom::Function* MakeJoinFunc(corebottom::Tools* tools) { return driverbottom::New<JoinFunc>(tools); }

driverbottom::Expr* JoinFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                         const driverbottom::Exprs& after) {
  // The parser refuses operands before a prefix function; nothing after it is the script's error.
  if (!before.empty() || after.empty()) {
    const driverbottom::Location* at = me->Loc();
    tools_->Reporter()->Report(at == nullptr ? 0 : at->Offset, "join expr...");
    return nullptr;
  }
  return driverbottom::New<JoinExpr>(tools_, me, after);
}

driverbottom::BindingRequirement JoinExpr::Resolve(driverbottom::Resolver& resolver) {
  bool failed = false;
  // The call stands on the right of |=, which does not short-circuit, so parts after a failing one
  // are still resolved and can report their own errors.
  for (driverbottom::Expr* part : parts_) failed |= part->Resolve(resolver) == driverbottom::ERROR_OCCURRED;
  return failed ? driverbottom::ERROR_OCCURRED : driverbottom::MAY_BE_BOUND;
}

Value JoinExpr::Eval(driverbottom::RuntimeStorage& storage) {
  std::string out;
  // Values still to write, last first, so that nested lists need no recursion.
  std::vector<Value> pending;
  for (size_t i = parts_.size(); i-- > 0;) pending.push_back(storage.Eval(parts_[i]));
  while (!pending.empty()) {
    // Moved into a local first, because the list case pushes to pending while it still reads the
    // members of v.
    Value v = std::move(pending.back());
    pending.pop_back();
    switch (v.kind()) {
      case Value::Kind::Absent:
        // Drops the text built so far; values still pending are not examined or reported.
        return {};
      case Value::Kind::Text:
        out += v.Text();
        break;
      case Value::Kind::Number:
      case Value::Kind::Integer:
        out += utils::ValueText(v);
        break;
      case Value::Kind::List: {
        const auto& members = v.List();
        // Pushed in reverse so that the first member is popped next: "a", ["b", "c"], "d" comes
        // out as "abcd", and an empty list adds nothing.
        for (size_t k = members.size(); k-- > 0;) pending.push_back(members[k]);
        break;
      }
      case Value::Kind::Map:
      case Value::Kind::Object:
        if (auto* s = v.As<driverbottom::Stringer>()) {
          out += s->String();
          break;
        }
        tools_->Reporter()->ReportAtf(Loc(), "join: a %T has no text form", {v});
        return {};
    }
  }
  return out;
}

std::string JoinExpr::String() const {
  std::string out = "join(";
  for (size_t i = 0; i < parts_.size(); i++) out += (i > 0 ? ", " : "") + parts_[i]->String();
  return out + ")";
}

void JoinExpr::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("JoinExpr");
  writer.AttrsWhere(this);
  writer.ListAttr("parts");
  for (driverbottom::Expr* part : parts_) writer.IndPrintf("%s\n", {part->ShortDescription()});
  writer.EndList();
  writer.EndAttrs();
}

}  // namespace text
