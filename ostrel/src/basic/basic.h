// The verbs that stand inside a target and deal with values and resources: ensure, find and
// coin hand the work to resource kinds registered under "blank"; show writes to the step
// logger; env turns an environment variable into a value.
#pragma once

#include "morvel/driverbottom/driverbottom.h"
#include "ostrel/corebottom/core.h"

namespace basic {

driverbottom::VerbCommand* NewEnsureCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewFindCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewMemoryCoinCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewEnvCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewSecretEnvCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewShowCommandHandler(corebottom::Tools* tools);

}  // namespace basic
