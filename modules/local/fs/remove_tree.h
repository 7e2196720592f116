// Removing a tree by descriptor, never following a link and never crossing a mount point.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "morvel/driverbottom/error.h"

namespace local {

// Removes the entry name of the directory open at dirfd and, when it is a directory, everything
// in it, opening every level from its parent's descriptor and never following a symbolic link
// (a link is removed, not what it points to). A missing entry is no error.
// It never crosses into another mounted file system: a mount point in the tree (name itself
// included) is kept with what is in it, with a log line naming it, and so are the directories
// above it; kept (when given) then says so.
driverbottom::Error RemoveTreeAt(int dirfd, const std::string& dirPath, const std::string& name, bool* kept = nullptr);

// What a prune keeps inside a tree it removes: whether the entry at relative (its path below the
// root of the prune, "/"-separated; isDir for a directory, a link never being one) stays, with
// everything in it.
using KeepEntry = std::function<bool(const std::string& relative, bool isDir)>;

// What PruneEntryAt removed, or looking would remove.
struct Pruned {
  std::vector<std::string> removed;  // every path, what a directory holds before the directory
  std::vector<std::string> mounts;   // mount points kept, with what is in them
  bool kept = false;                 // something below the entry was kept, and so the entry
};

// Removes the entry name of the directory open at dirfd as RemoveTreeAt does (by descriptor,
// never following a link, never crossing into another file system), and also keeps every entry
// below it for which keep answers true, with the directories above it. relative is the entry's
// own path for keep. Looking, nothing is removed and nothing logged: out says what would be, by
// the same walk. A mount point kept is logged when not looking. Paths in out are full paths.
driverbottom::Error PruneEntryAt(int dirfd, const std::string& dirPath, const std::string& name,
                                 const std::string& relative, const KeepEntry& keep, bool looking, Pruned* out);

// RemoveTreeAt for an absolute path (its parent is opened following symbolic links).
driverbottom::Error RemoveTree(const std::string& path, bool* kept = nullptr);

}  // namespace local
