// The policy document model: a document is a list of statements; a statement has an effect,
// actions, resources, principals and further entries ("Condition").
#pragma once

#include "ostrel/corebottom/corebottom.h"

namespace policy {

corebottom::PolicyDocument* NewPolicyDocument(const driverbottom::Location* loc);
corebottom::PolicyPrincipal* NewPrincipal(const std::string& key, const std::string& value);

}  // namespace policy
