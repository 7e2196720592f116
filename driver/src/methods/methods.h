// "->": an infix operator that invokes a named method of a value, value -> method arguments...
#pragma once

#include "morvel/driverbottom/coretools.h"

namespace methods {

driverbottom::Function* MakeInvokeFunc(driverbottom::CoreTools& tools);

}  // namespace methods
