// The file verbs: "files.dir" describes a directory tree as a file source, "files.copy" pours
// a file source into a destination that another module supplies.
#pragma once

#include "ostrel/corebottom/corebottom.h"

namespace files {

driverbottom::VerbCommand* NewDirCommandHandler(corebottom::Tools* tools);
driverbottom::VerbCommand* NewCopyCommandHandler(corebottom::Tools* tools);

}  // namespace files
