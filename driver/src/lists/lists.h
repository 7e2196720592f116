// "sum": a prefix function that adds up numbers, flattening lists of numbers at any depth.
#pragma once

#include "morvel/driverbottom/coretools.h"

namespace lists {

driverbottom::Function* MakeSumFunc(driverbottom::CoreTools& tools);

}  // namespace lists
