// Lexical path handling: nothing here touches the file system.
#pragma once

#include <string>

namespace files {

// The shortest path equivalent to path by purely lexical processing: repeated separators,
// "." elements and ".." elements (with the element before them) are removed; ".." at the root
// is dropped. An empty result is ".".
std::string CleanPath(const std::string& path);

// dir and name joined with one separator and cleaned; an empty name leaves dir (cleaned).
std::string JoinPath(const std::string& dir, const std::string& name);

// text with every occurrence of the current working directory replaced by "<HOME>"; unchanged
// when the working directory is unknown or empty.
std::string HideWorkingDirectory(const std::string& text);

}  // namespace files
