#include "morvel/drivertop/drivertop.h"
#include "target/target.h"

namespace target {

driverbottom::VerbCommand* MakeCoreTargetVerb(Tools* tools) { return driverbottom::New<CoreTargetHandler>(tools); }

driverbottom::Interpreter* CoreTargetHandler::Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                                     const driverbottom::Tokens& tokens) {
  // The name must be one identifier; a quoted text or a number is refused like a wrong count.
  auto* name = tokens.size() == 2 ? dynamic_cast<driverbottom::Identifier*>(tokens[1]) : nullptr;
  if (name == nullptr) {
    tools_->Reporter()->Reportf(0, "target: <name>");
    return drivertop::NewIgnoreInnerScope();
  }
  scope->MakeName(name->Id());
  auto* made = driverbottom::New<CoreTarget>(tools_, name->Loc(), name->Id(), scope);
  if (parent->Attach(made)) {
    const auto* at = name->Loc();
    tools_->Reporter()->Reportf(at == nullptr ? 0 : at->Offset, "duplicate target name: %s", {name});
  }
  return drivertop::NewVerbCommandInterpreter(*tools_->Core, made, "target", true);
}

}  // namespace target
