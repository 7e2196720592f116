// Name patterns that keep entries out of a tree, read as rsync reads its exclude filters, so
// that a copy on this machine and a group's rsync leave out exactly the same names.
//
// A pattern is matched against a path relative to the root of the tree ("conf/site.conf"):
//   - a pattern with a leading "/" is anchored: it matches the whole relative path;
//   - any other pattern matches the path's last components, at any depth ("*.swp" matches
//     "a.swp" and "x/y/a.swp"; "cache/tmp" matches "cache/tmp" and "var/cache/tmp");
//   - a trailing "/" makes the pattern match directories only ("node_modules/");
//   - "*" matches any bytes within one name, "?" one byte (so one ASCII character), "[...]"
//     one byte of a class ("[abc]", "[a-z]", "[!0-9]" or "[^0-9]" for its complement; a "]"
//     first in the class is a member), "**" any bytes across levels, "/" included.
// An entry inside an excluded directory is excluded with it.
//
// Refused when compiled: an empty pattern, "/" alone, an empty level ("a//b"), a NUL byte, an
// unclosed "[", a "/" inside a class, a named class ("[[:alpha:]]"), three "*" or more in a row
// and a backslash (rsync would read it as an escape only in some patterns; a class such as
// "[*]" writes a literal wildcard character).
#pragma once

#include <bitset>
#include <string>
#include <string_view>
#include <vector>

#include "morvel/driverbottom/error.h"

namespace local::content {

class Patterns {
 public:
  // The patterns of texts, in their order; the first malformed one is the error, naming it.
  static driverbottom::Error Compile(const std::vector<std::string>& texts, Patterns* out);

  // Whether the entry at path (relative, "/"-separated, without "." or ".." levels; isDir for a
  // directory) or one of the directories it lies in is excluded.
  bool Excludes(std::string_view path, bool isDir) const;
  // Whether a pattern matches the entry itself, for a walk that does not enter an excluded
  // directory.
  bool ExcludesEntry(std::string_view path, bool isDir) const;

  // The rsync arguments that exclude the same names, one per pattern ("--exclude=*.swp"; a
  // pattern rsync would read as a rule prefix is given as "--filter=- PATTERN").
  std::vector<std::string> RsyncArguments() const;

  bool Empty() const { return patterns_.empty(); }
  const std::vector<std::string>& Texts() const { return texts_; }

 private:
  // One element of a compiled pattern: a star, a double star, or one byte of a set ("?" is
  // every byte but "/", a class its members, any other character itself).
  struct element {
    enum kindOf { One, Star, DeepStar } kind = One;
    std::bitset<256> bytes;
  };
  struct pattern {
    std::vector<element> elements;  // of the text without its leading and trailing "/"
    bool anchored = false;
    bool dirOnly = false;
  };
  std::vector<std::string> texts_;
  std::vector<pattern> patterns_;

  static bool matches(const std::vector<element>& elements, bool anchored, std::string_view text);
};

}  // namespace local::content
