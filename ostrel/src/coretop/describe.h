// The core module's help for `morvel --describe`.
#pragma once

#include "morvel/driverbottom/describe.h"

namespace coretop {

// The help for every verb and function the core module registers.
driverbottom::Describer* NewDescriber();

}  // namespace coretop
