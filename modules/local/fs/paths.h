// Lexical checks and joins of paths and entry names; nothing here touches the file system.
#pragma once

#include <string>

#include "morvel/driverbottom/error.h"

namespace local {

// The path cleaned lexically; empty when it is not absolute.
std::string CleanAbsolute(const std::string& path);

// An error when name cannot stand for one entry of a directory: empty, ".", "..", or
// containing "/" (or a NUL byte).
driverbottom::Error CheckEntryName(const std::string& name);

// The path of the entry name of the directory dir ("/" joins without a second slash).
std::string JoinPath(const std::string& dir, const std::string& name);

}  // namespace local
