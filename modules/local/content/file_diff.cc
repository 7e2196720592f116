/*
 * Turns the single string from UnifiedDiff into a plan's diff: a real diff is split into lines, a
 * refusal becomes the note, and equal texts leave both empty.
 */
#include "content/file_diff.h"

#include "content/diff.h"

namespace local::content {

corebottom::PlanDiff FileDiff(const std::string& path, std::string_view oldText, std::string_view newText) {
  DiffOptions options;
  options.oldLabel = path;
  options.newLabel = path;
  options.maxBytes = kFileDiffBytes;
  const std::string diff = UnifiedDiff(oldText, newText, options);
  corebottom::PlanDiff out{path, {}, ""};
  // A note is one line in parentheses; a diff begins with its header.
  if (diff.rfind("--- ", 0) != 0) {
    // Drops the parentheses and a final newline: "(a)\n" has 4 characters, and 4 - 3 leaves "a".
    if (!diff.empty()) out.Note = diff.substr(1, diff.size() - (diff.back() == '\n' ? 3 : 2));
    return out;
  }
  for (size_t at = 0; at < diff.size();) {
    size_t end = diff.find('\n', at);
    if (end == std::string::npos) end = diff.size();
    out.Lines.push_back(diff.substr(at, end - at));
    at = end + 1;
  }
  return out;
}

}  // namespace local::content
