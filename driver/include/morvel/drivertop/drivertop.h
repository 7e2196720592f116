// Constructors of the standard line interpreters, so that modules need not reach into the
// script reader.
#pragma once

#include <string>

#include "morvel/driverbottom/coretools.h"

namespace drivertop {

// Nested lines are verbs registered under forExtensionPoint, attached to parent; allowAssign
// says whether such lines may end in "=>" name.
driverbottom::Interpreter* NewVerbCommandInterpreter(driverbottom::CoreTools& tools, driverbottom::AttachResult* parent,
                                                     const std::string& forExtensionPoint, bool allowAssign);
// Nested lines are reported as errors.
driverbottom::Interpreter* NewDisallowInnerScope(driverbottom::CoreTools& tools);
// Nested lines are ignored.
driverbottom::Interpreter* NewIgnoreInnerScope();
// Nested lines are property lines for parent.
driverbottom::Interpreter* NewPropertiesInnerScope(driverbottom::CoreTools& tools, driverbottom::PropertyParent* parent);

}  // namespace drivertop
