// File-system helpers of the local module: lexical path checks, atomic writes, tree removal.
#pragma once

#include <string>

#include "morvel/driverbottom/error.h"
#include "ostrel/corebottom/files.h"

namespace local {

// The path cleaned lexically; empty when it is not absolute.
std::string CleanAbsolute(const std::string& path);

// An error when name cannot stand for one entry of a directory: empty, ".", "..", or
// containing "/" (or a NUL byte).
driverbottom::Error CheckEntryName(const std::string& name);

// The outcome of writing one file.
struct WriteResult {
  bool written = false;  // false: the file already held exactly these bytes
  size_t bytes = 0;
  driverbottom::Error error;
};

// Writes what reader yields to dir/name atomically: a temporary file in dir, then a rename.
// A file that already holds the same bytes is left untouched. A symbolic link at dir/name is
// replaced, never written through. On failure nothing is left behind.
WriteResult WriteAtomically(const std::string& dir, const std::string& name, corebottom::Reader* reader);

// The same for a text.
WriteResult WriteTextAtomically(const std::string& dir, const std::string& name, const std::string& text);

// Removes a tree without following symbolic links.
driverbottom::Error RemoveTree(const std::string& path);

// The text of errno.
std::string SystemError(int err);

}  // namespace local
