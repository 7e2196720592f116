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
  auto* method = after.empty() ? nullptr : dynamic_cast<driverbottom::Var*>(after[0]);
  if (method == nullptr) {
    tools_.Reporter->ReportAtf(me->Loc(), "-> requires a method name after it");
    return nullptr;
  }
  return driverbottom::New<InvokeExpr>(me, before[0], method->Named(),
                                       driverbottom::Exprs(after.begin() + 1, after.end()));
}

Value InvokeExpr::Eval(driverbottom::RuntimeStorage& storage) {
  Value value = on_->Eval(storage);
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

driverbottom::BindingRequirement InvokeExpr::Resolve(driverbottom::Resolver& resolver) {
  on_->Resolve(resolver);
  for (driverbottom::Expr* arg : args_) arg->Resolve(resolver);
  return driverbottom::MAY_BE_BOUND;
}

std::string InvokeExpr::String() const {
  std::string out = "Invoke{" + on_->ShortDescription() + "->" + call_->Id() + "(";
  for (size_t i = 0; i < args_.size(); i++) {
    if (i > 0) out += ",";
    out += args_[i]->ShortDescription();
  }
  return out + ")}";
}

std::string InvokeExpr::ShortDescription() { return String(); }

void InvokeExpr::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("Invoke");
  writer.AttrsWhere(this);
  writer.NestedAttr("on", on_);
  writer.NestedAttr("meth", call_);
  writer.ListAttr("args");
  for (driverbottom::Expr* arg : args_) arg->DumpTo(writer);
  writer.EndList();
  writer.EndAttrs();
}

}  // namespace methods
