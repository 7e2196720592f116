/*
 * Pins the exact text of diffs and masked timestamps, including hunk headers and missing final
 * newlines.
 */
#include "text.h"

#include <gtest/gtest.h>

namespace {

TEST(NormaliseTimes, ReplacesOnlyTimestampsAtLineStarts) {
  // Three stamps must survive: one in mid-line, one followed by a newline instead of a space, and
  // one with a one-digit month. The last has its space but no newline and is still replaced.
  EXPECT_EQ(golden::NormaliseTimes("2025/09/26 08:50:35 loading\nplain 2025/09/26 08:50:35 x\n"
                                   "2025/09/26 08:50:35\n2025/9/26 08:50:35 short\n2025/09/26 08:50:35 "),
            "<TIME> loading\nplain 2025/09/26 08:50:35 x\n2025/09/26 08:50:35\n2025/9/26 08:50:35 short\n<TIME> ");
}

TEST(UnifiedDiff, ShowsChangedLinesWithContextAndLineNumbers) {
  EXPECT_EQ(golden::UnifiedDiff("a", "b", "same\n", "same\n"), "");
  EXPECT_EQ(golden::UnifiedDiff("a", "b", "1\n2\n3\n4\n5\n6\n7\n8\n9\n", "1\n2\n3\n4\nfive\n6\n7\n8\n9\n"),
            "--- a\n+++ b\n@@ -2,7 +2,7 @@\n 2\n 3\n 4\n-5\n+five\n 6\n 7\n 8\n");
  EXPECT_EQ(golden::UnifiedDiff("a", "b", "", "new\n"), "--- a\n+++ b\n@@ -1,0 +1,1 @@\n+new\n");
  EXPECT_EQ(golden::UnifiedDiff("a", "b", "x\n", "x"),
            "--- a\n+++ b\n@@ -1,1 +1,1 @@\n-x\n+x\n\\ No newline at end of file\n");
}

TEST(UnifiedDiff, SeparatesDistantChangesIntoHunks) {
  std::string from, to;
  for (int i = 1; i <= 20; i++) {
    from += std::to_string(i) + "\n";
    to += (i == 2 || i == 18 ? "x" : std::to_string(i)) + "\n";
  }
  std::string diff = golden::UnifiedDiff("a", "b", from, to);
  EXPECT_NE(diff.find("@@ -1,5 +1,5 @@\n 1\n-2\n+x\n 3\n 4\n 5\n"), std::string::npos) << diff;
  EXPECT_NE(diff.find("@@ -15,6 +15,6 @@\n 15\n 16\n 17\n-18\n+x\n 19\n 20\n"), std::string::npos) << diff;
}

}  // namespace
