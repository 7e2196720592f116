// Reading text files as lines, finding the script files of a directory, and joining paths.
#pragma once

#include <string>
#include <vector>

#include "morvel/driverbottom/error.h"

namespace utils {

struct LinesResult {
  std::vector<std::string> lines;
  driverbottom::Error err;
};

// The lines of a text file, of any length. Lines end at "\n"; a "\r" just before it is removed;
// a last line without "\n" is still a line; a final "\n" does not start an empty line. An error
// carries the file system's text (test it with IsNotExist).
LinesResult FileAsLines(const std::string& file);

// True if err says that a file or directory did not exist.
bool IsNotExist(const driverbottom::Error& err);

struct NamesResult {
  std::vector<std::string> names;
  driverbottom::Error err;
};

// The bare names of the entries directly inside indir that are not directories (a symbolic
// link counts as not a directory) and end in suffix, sorted byte-wise. An unreadable directory
// answers "could not read script directory %s: %v".
NamesResult FindFiles(const std::string& indir, const std::string& suffix);

// The lines stripped of leading and trailing white space, without empty lines and without
// lines beginning with "#".
std::vector<std::string> PruneLines(const std::vector<std::string>& lines);

// Joins dir and name with "/" and cleans the result lexically (no ".", "..", or double "/").
std::string JoinPath(const std::string& dir, const std::string& name);
// The lexically cleaned form of a path ("." for an empty one).
std::string CleanPath(const std::string& path);

// text with every occurrence of the current working directory replaced by "<HOME>", so that
// descriptions read the same wherever a deployment runs; unchanged when the working directory
// cannot be determined or is empty.
std::string HideWorkingDirectory(const std::string& text);

}  // namespace utils
