// The Directory resource kind: a directory of this machine, created with its permission bits
// and torn down according to the line's teardown mode.
//
//   ensure Directory "site"
//     path <- "/srv/site"        absolute, not "/"
//     mode <- "0755"             optional: octal permission bits, corrected when they differ
//     @teardown empty            preserve | empty | delete
//
// The value it presents is a DestHolder (a LocalDirectory, or on a host group a
// RemoteDirectory): files.copy pours into it.
#pragma once

#include "ostrel/corebottom/corebottom.h"
#include "pour/destination.h"

namespace local {

corebottom::Blank* NewDirectoryKind();

// For planners: a destination that plans a copy into the directory of a Directory's value on
// this machine, with its fileMode (see PlanCopyInto); null when holder is not one.
corebottom::FileDest* PlanCopyIntoHolder(corebottom::DestHolder* holder, CopyPlan* plan);

}  // namespace local
