// Unified diffs of two texts, as `diff -u` writes them, bounded for a plan's reader.
//
// The diff is that of the texts' lines (a line holds its newline; a last line without one is
// followed by "\ No newline at end of file"), with a minimal set of changes (Myers' algorithm
// on the lines between the texts' common beginning and end), three lines of context and hunks
// joined where their contexts meet. Texts that are the same give "". A side that is not text
// (a NUL byte, or bytes that are not UTF-8) or larger than maxBytes gives one line saying so in
// place of the diff; a diff longer than maxLines is cut there, with a last line saying how many
// lines were left out. Where the changes between the texts go beyond maxEdits lines, the part
// of the texts between the first and the last change is shown as removed and added whole,
// which keeps the time bounded on texts that have little in common.
//
// The lines are the texts' own bytes: a caller printing them on a terminal makes them
// printable, and does not diff a text that is secret.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace local::content {

struct DiffOptions {
  std::string oldLabel = "old";  // after "--- "
  std::string newLabel = "new";  // after "+++ "
  int context = 3;
  size_t maxBytes = 256 * 1024;
  size_t maxLines = 500;   // lines of the diff after its two header lines
  size_t maxEdits = 1000;  // removed plus added lines the search for a minimal diff explores (its memory
                           // grows with the square of this)
};

std::string UnifiedDiff(std::string_view oldText, std::string_view newText, const DiffOptions& options = {});

}  // namespace local::content
