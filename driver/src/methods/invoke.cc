/*
 * Turns "value -> method arguments" into a node and carries out the call. The reducer reports
 * malformed operands and returns null; otherwise it splits what follows the operator into a method
 * name and arguments. On evaluation the shared walk computes just the receiver, and Finish looks
 * up the method on that value and passes it the unevaluated expressions.
 */
#include "methods/invoke.h"

#include "methods/methods.h"
#include "morvel/utils/log.h"

namespace methods {

using driverbottom::Value;

driverbottom::Function* MakeInvokeFunc(driverbottom::CoreTools& tools) { return driverbottom::New<InvokeFunc>(tools); }

driverbottom::Expr* InvokeFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                           const driverbottom::Exprs& after) {
  if (before.size() != 1) {
    tools_.Reporter->ReportAtf(me->Loc(), "-> requires one value before it");
    return nullptr;
  }
  // The emptiness test guards after[0]; the cast gives null for an operand that is not a variable,
  // such as the 3 in "x -> 3".
  auto* method = after.empty() ? nullptr : driverbottom::Cast<driverbottom::Var>(after[0]);
  if (method == nullptr) {
    tools_.Reporter->ReportAtf(me->Loc(), "-> requires a method name after it");
    return nullptr;
  }
  // The name is taken out of its variable node, which is then dropped, so it never reaches the
  // operands to be resolved.
  return driverbottom::New<InvokeExpr>(me, before[0], method->Named(),
                                       driverbottom::Exprs(after.begin() + 1, after.end()));
}

// Calls the named method of the receiver's value.
Value InvokeExpr::Finish(basicmath::EvalState& state, driverbottom::RuntimeStorage& storage) {
  const Value& value = state.value;
  // Must come before the lookup: an absent receiver yields absent, whatever the method name,
  // instead of stopping.
  if (value.IsAbsent()) return Value();
  if (auto* offers = value.As<driverbottom::HasMethods>()) {
    driverbottom::Method* method = offers->ObtainMethod(call_->Id());
    if (method == nullptr) utils::StopThroughLoggerf("No method %s on %T %v", {call_->Id(), on_, on_});
    return method->Invoke(storage, on_, args_);
  }
  storage.DumpTo(utils::StderrWriter());
  utils::Logf("Value for %v was of type %T which was not a HasMethods\n", {on_, value});
  utils::Stop("could not evaluate");
}

void InvokeExpr::ResolveOperands(std::vector<driverbottom::Expr*>& out) {
  out.push_back(on_);
  out.insert(out.end(), args_.begin(), args_.end());
}

void InvokeExpr::Describe(std::vector<basicmath::DescribePiece>& out) {
  out.push_back({"Invoke{", nullptr});
  out.push_back({"", on_});
  out.push_back({"->" + call_->Id() + "(", nullptr});
  for (size_t i = 0; i < args_.size(); i++) {
    if (i > 0) out.push_back({",", nullptr});
    out.push_back({"", args_[i]});
  }
  out.push_back({")}", nullptr});
}

void InvokeExpr::DumpPieces(std::vector<basicmath::DumpPiece>& out) {
  using basicmath::DumpPiece;
  // The callbacks hold a bare pointer to this node, so it must outlive the pieces.
  out.push_back(DumpPiece::Calling([this](driverbottom::IndentWriter& writer) {
    writer.Intro("Invoke");
    writer.AttrsWhere(this);
  }));
  out.push_back(DumpPiece::AsField("on", on_));
  out.push_back(DumpPiece::Calling([this](driverbottom::IndentWriter& writer) {
    writer.NestedAttr("meth", call_);
    // Opens the list that the last callback closes; the arguments must be queued in between to
    // land inside it.
    writer.ListAttr("args");
  }));
  for (driverbottom::Expr* arg : args_) out.push_back(DumpPiece::InPlace(arg));
  out.push_back(DumpPiece::Calling([](driverbottom::IndentWriter& writer) {
    writer.EndList();
    writer.EndAttrs();
  }));
}

}  // namespace methods
