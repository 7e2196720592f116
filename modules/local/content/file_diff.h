// The diff a plan shows with --diff for one file whose content would change: what every kind
// that writes files calls (a pour, a PolicyFile, a File), on this machine and on each machine
// of a group.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "ostrel/corebottom/plan.h"

namespace local::content {

// The largest side FileDiff diffs (a larger one is said in one line). A caller reading a file
// for it reads at most one byte more, so that the bound holds without reading a whole file.
constexpr size_t kFileDiffBytes = 256 * 1024;

// The plan's diff of the file at path from oldText (empty for a file that does not exist yet)
// to newText: the lines of their unified diff (content/diff.h, labelled with path), or a note
// in one line where there is none to show (a side that is not text, or larger than
// kFileDiffBytes). Texts that are the same give a diff without lines and without note.
corebottom::PlanDiff FileDiff(const std::string& path, std::string_view oldText, std::string_view newText);

}  // namespace local::content
