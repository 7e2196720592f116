// The "=> name" assignment: the variable's holder and the attach result that has the block's
// container wrap the verb's action.
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"
#include "parser/interpreters/interpreters.h"

namespace interpreters {

using driverbottom::Value;

std::string VarHolder::ShortDescription() { return utils::Sprintf("VarExpr[%s]", {storeFor_->Id()}); }

std::string VarHolder::String() const { return utils::Sprintf("VarExpr[%s]", {storeFor_->Id()}); }

driverbottom::BindingRequirement VarHolder::Resolve(driverbottom::Resolver&) { return driverbottom::MAY_BE_BOUND; }

Value VarHolder::Eval(driverbottom::RuntimeStorage& storage) { return storage.Get(this); }

void VarHolder::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("VarHolder");
  writer.AttrsWhere(storeFor_);
  writer.TextAttr("storeFor", storeFor_->Id());
  writer.EndAttrs();
}

driverbottom::Error WithAssignTo::Attach(driverbottom::Object* action) {
  // The container's own answer is passed on, so a refusal to attach is not lost.
  return container_->Attach(container_->MakeAssign(holder_, assignTo_, action));
}

driverbottom::Object* WithAssignTo::MakeAssign(driverbottom::Holder*, driverbottom::Identifier*,
                                               driverbottom::Object*) {
  utils::Stop("I *am* the variable");
}

WithAssignTo* WillAssignTo(driverbottom::CoreTools& tools, driverbottom::AttachResult* container,
                           driverbottom::Identifier* assignTo) {
  auto* holder = driverbottom::New<VarHolder>(assignTo);
  auto* wrapper = driverbottom::New<WithAssignTo>(holder, assignTo, container);
  // While reading, the current scope is that of the line enclosing the assigning line.
  driverbottom::Error refused = tools.Repository->CurrentScope()->IntroduceSymbol(assignTo->Id(), holder);
  if (refused) tools.Reporter->ReportAtf(assignTo->Loc(), "%v", {refused});
  return wrapper;
}

}  // namespace interpreters
