// The policy verbs: "policy" builds a policy document from statement lines ("allow" with its
// nested "action", "condition" and "principal" lines), the property interpreter
// "PolicyStatements" collects statements for a resource, and "attachPolicy" hands a document
// to something that accepts policies.
#pragma once

#include "ostrel/corebottom/corebottom.h"

namespace policy {

driverbottom::VerbCommand* NewPolicyCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewAttachPolicyCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewPolicyAllowCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewPolicyActionCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewPolicyConditionCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewPolicyPrincipalCommandHandler(corebottom::Tools* tools);

// An empty statement list located at loc; it is an expression whose value is the list itself.
corebottom::PolicyActionList* NewPolicyActionList(const driverbottom::Location* loc);

// The creator registered under ("prop-interpreter", "PolicyStatements"): gives prop a fresh
// statement list as its value and reads the nested statement lines into it.
driverbottom::Interpreter* NewPolicyStatementInterpreter(driverbottom::CoreTools& tools, driverbottom::Scope* scope,
                                                         driverbottom::PropertyParent* parent,
                                                         driverbottom::Identifier* prop,
                                                         const driverbottom::Tokens& tokens);

}  // namespace policy
