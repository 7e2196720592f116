// The local module's help for `morvel --describe`.
#pragma once

#include "morvel/driverbottom/describe.h"

namespace local {

// The help for every kind the module registers under "blank".
driverbottom::Describer* NewDescriber();

}  // namespace local
