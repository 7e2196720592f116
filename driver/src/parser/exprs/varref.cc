/*
 * Turns a variable's name into a value in two steps. Resolve looks the name up in its scope and
 * records either a holder, whose value is in runtime storage, or a definition; Eval then reads the
 * storage or evaluates the definition. Eval without an earlier successful Resolve stops the
 * program, and so does Binding unless a holder was found. The description and text methods need no
 * such order.
 */
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"
#include "parser/exprs/exprs.h"

namespace exprs {

using driverbottom::Value;

std::string VarReference::locText() const {
  const Location* loc = id_->Loc();
  return loc == nullptr ? "<no loc>" : loc->String();
}

BindingRequirement VarReference::Resolve(driverbottom::Resolver& resolver) {
  // The resolver reports a name it cannot find.
  Value found = resolver.Resolve(scope_, id_);
  if (found.IsAbsent()) return driverbottom::ERROR_OCCURRED;
  // Holders are tested first, since a holder can be an expression too, as VarHolder is: taken as a
  // definition it would leave Binding without an answer.
  if (auto* holder = found.As<driverbottom::Holder>()) {
    actualVar_ = holder;
    return driverbottom::MAY_BE_BOUND;
  }
  if (auto* definition = found.As<driverbottom::Describable>()) {
    isValue_ = true;
    value_ = definition;
    return driverbottom::MAY_BE_BOUND;
  }
  resolver.ErrorAtf(id_->Loc(), "resolution was not to a describable");
  return driverbottom::ERROR_OCCURRED;
}

Value VarReference::Eval(driverbottom::RuntimeStorage& storage) {
  if (isValue_) {
    // An expression is evaluated anew on each call, as nothing is cached here; other definitions
    // are themselves the value.
    if (auto* expr = driverbottom::Cast<driverbottom::Expr>(value_)) return expr->Eval(storage);
    return Value(value_);
  }
  if (actualVar_ != nullptr) return storage.Get(actualVar_);
  utils::Logf(
      "in processing of Resolve(), nobody remembered to ask for variable %s to be resolved, it seems (used at %s)\n",
      {id_->Id(), locText()});
  utils::Stop("resolve never called on " + id_->Id());
}

driverbottom::Holder* VarReference::Binding() {
  if (actualVar_ == nullptr) utils::StopThroughLoggerf("var was not resolved: %s %s\n", {id_->Id(), locText()});
  return actualVar_;
}

std::string VarReference::ShortDescription() { return locText() + " Var[" + id_->Id() + "]"; }

std::string VarReference::String() const { return "Var[" + id_->Id() + "]"; }

void VarReference::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("Var %s", {id_->Id()});
  writer.AttrsWhere(this);
  writer.TextAttr("isValue", isValue_ ? "true" : "false");
  if (isValue_) writer.NestedAttr("value", value_);
  if (actualVar_ != nullptr) writer.NestedAttr("actualVar", actualVar_);
  writer.EndAttrs();
}

VarReference* NewVarReference(driverbottom::Scope* fromScope, driverbottom::Identifier* id) {
  return driverbottom::New<VarReference>(fromScope, id);
}

VarReference* VarRefer(driverbottom::Scope* fromScope, driverbottom::Identifier* id) {
  return NewVarReference(fromScope, id);
}

}  // namespace exprs
