// The temporary files an interrupted run left behind, found and swept.
#pragma once

#include <string>
#include <vector>

namespace local {

// Removes the temporary files an interrupted run left in the directory open at dirfd: regular
// files with a temporary name, owned by this process's user, with no other link, and symbolic
// links owned by this user whose name has the current temporary form (a link is made under such
// a name, then renamed over its final name; it is removed itself, never followed). Logs each one
// it removes, and each one it cannot remove with the reason; answers how many it removed.
int RemoveLeftovers(int dirfd, const std::string& dirPath);

// The names RemoveLeftovers would remove, without removing them.
std::vector<std::string> FindLeftovers(int dirfd);

}  // namespace local
