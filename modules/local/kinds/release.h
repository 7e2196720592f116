// The Release resource kind: a directory of releases under root, one of which is live through
// the link root/current, on this machine or on every machine of a host group at once.
//
//   ensure Release "web" => rel
//     root <- "/srv/web"                 absolute, not "/"
//     keep <- 5                          optional: finished releases kept (at least 1; default 5)
//     check <- ["curl", "-fsS", URL]     optional: run on each machine after the switch
//     checkTimeout <- 10                 optional: seconds the check may take (default 10)
//     host <- web                        optional: every machine of the group
//     @teardown preserve                 preserve | delete (the whole root)
//   files.copy content rel               pours into a new release, then switches
//
// find Release reads which release is current. Under --rollback the line switches back to the
// release before the current one, and a copy into it pours nothing. The layout, the switch and
// the failures are release/release_line.h's and release/layout.h's.
#pragma once

#include "ostrel/corebottom/corebottom.h"

namespace local {

corebottom::Blank* NewReleaseKind();

}  // namespace local
