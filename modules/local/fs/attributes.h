// The access ACL and extended attributes a replacement keeps of the file it replaces.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "morvel/driverbottom/error.h"

namespace local {

using KeptAttributes = std::vector<std::pair<std::string, std::string>>;  // names and values

// The attributes a replacement keeps (system.posix_acl_access, user.*, security.*, trusted.*),
// read from the file open at fd, or, when fd is -1, at path (not following a link); false with
// errno set on failure, the name that failed in failedName (empty: the listing failed).
bool ReadKeptAttributes(int fd, const std::string& path, KeptAttributes& out, std::string& failedName);

// Gives the file open at fd exactly the kept attributes: those listed, and none other of the
// removable ones (those it may have got by itself, such as an ACL inherited from its
// directory). An error names the attribute.
driverbottom::Error ApplyKeptAttributes(int fd, const KeptAttributes& attributes);

}  // namespace local
