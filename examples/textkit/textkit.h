// textkit: a module with functions, a property interpreter, a verb and a step logger.
#pragma once

#include <optional>
#include <string>

#include "morvel/driverbottom/describe.h"
#include "morvel/driverbottom/driverbottom.h"

namespace textkit {

// upper (prefix), repeated (infix), quoted (postfix), under "function-defn".
void RegisterFunctions(driverbottom::CoreTools& core);
// Lines, under "prop-interpreter".
void RegisterLines(driverbottom::CoreTools& core);
// The help for every name above and the verb require, for morvel --describe.
void RegisterHelp(driverbottom::CoreTools& core);

}  // namespace textkit
