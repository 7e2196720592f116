// Removing a tree by descriptor, never following a link and never crossing a mount point.
#pragma once

#include <string>

#include "morvel/driverbottom/error.h"

namespace local {

// Removes the entry name of the directory open at dirfd and, when it is a directory, everything
// in it, opening every level from its parent's descriptor and never following a symbolic link
// (a link is removed, not what it points to). A missing entry is no error.
// It never crosses into another mounted file system: a mount point in the tree (name itself
// included) is kept with what is in it, with a log line naming it, and so are the directories
// above it; kept (when given) then says so.
driverbottom::Error RemoveTreeAt(int dirfd, const std::string& dirPath, const std::string& name, bool* kept = nullptr);

// RemoveTreeAt for an absolute path (its parent is opened following symbolic links).
driverbottom::Error RemoveTree(const std::string& path, bool* kept = nullptr);

}  // namespace local
