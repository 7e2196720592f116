/*
 * Runs FileDiff over pairs of old and new text and checks that it gives either the lines of a
 * unified diff or one note telling why no diff is shown, with the path as the title in each case.
 */
#include "content/file_diff.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using local::content::FileDiff;
using local::content::kFileDiffBytes;

TEST(FileDiff, LinesOrOneNote) {
  struct Case {
    std::string name, oldText, newText;
    // No case fills both lines and note, and equal texts leave both empty.
    std::vector<std::string> lines;
    std::string note;
  } cases[] = {
      {"same", "a\n", "a\n", {}, ""},
      {"changed", "a\nb\n", "a\nc\n", {"--- /etc/x", "+++ /etc/x", "@@ -1,2 +1,2 @@", " a", "-b", "+c"}, ""},
      {"from nothing", "", "new\n", {"--- /etc/x", "+++ /etc/x", "@@ -0,0 +1 @@", "+new"}, ""},
      {"no newline", "a\n", "a", {"--- /etc/x", "+++ /etc/x", "@@ -1 +1 @@", "-a", "+a", "\\ No newline at end of file"}, ""},
      {"binary", "a\n", std::string("a\0b", 3), {}, "no diff shown: the new text holds a NUL byte"},
      {"large", std::string(kFileDiffBytes + 1, 'x'), "a\n", {}, "no diff shown: the old text is larger than 256 KiB"},
  };
  for (const Case& c : cases) {
    corebottom::PlanDiff d = FileDiff("/etc/x", c.oldText, c.newText);
    EXPECT_EQ(d.Title, "/etc/x") << c.name;
    EXPECT_EQ(d.Lines, c.lines) << c.name;
    EXPECT_EQ(d.Note, c.note) << c.name;
  }
}

}  // namespace
