// The arithmetic operators "*", "/", "+" and "-": infix functions registered under
// "function-defn" whose nodes evaluate both operands to numbers and yield a double.
#pragma once

#include "morvel/driverbottom/coretools.h"

namespace basicmath {

// Registers, in this order, "*", "/", "+" and "-" under "function-defn".
void RegisterAll(driverbottom::CoreTools& tools);

driverbottom::Function* MakeMultiplyFunc(driverbottom::CoreTools& tools);
driverbottom::Function* MakeDivFunc(driverbottom::CoreTools& tools);
driverbottom::Function* MakeAddFunc(driverbottom::CoreTools& tools);
driverbottom::Function* MakeSubFunc(driverbottom::CoreTools& tools);

}  // namespace basicmath
