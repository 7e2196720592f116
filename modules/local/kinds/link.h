// The Link resource kind: a symbolic link of this machine (or of every machine of a Host group).
//
//   ensure Link "current" => current
//     path <- "/srv/site/current"     absolute
//     target <- "releases/42"         what the link holds, as it is (relative or absolute)
//     owner <- "www-data"             optional, the link's own; group optional too
//     @teardown delete                preserve | delete (the link only, never what it points to)
//
// Made or changed atomically: a new link under a temporary name renamed over the old one. A file
// or directory at the path is refused, named.
#pragma once

#include "ostrel/corebottom/corebottom.h"

namespace local {

corebottom::Blank* NewLinkKind();

}  // namespace local
