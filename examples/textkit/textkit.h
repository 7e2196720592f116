// textkit: a module with functions, a property interpreter, a verb and a step logger.
#pragma once

#include <optional>
#include <string>

#include "morvel/driverbottom/driverbottom.h"

namespace textkit {

// upper (prefix), repeated (infix), quoted (postfix), under "function-defn".
void RegisterFunctions(driverbottom::CoreTools& core);
// Lines, under "prop-interpreter".
void RegisterLines(driverbottom::CoreTools& core);

}  // namespace textkit
