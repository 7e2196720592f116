// Unified diffs: the same text as GNU diff -u on a table of cases, and the bounds.
#include "content/diff.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using local::content::DiffOptions;
using local::content::UnifiedDiff;

// A temporary directory that lives as long as the object and is removed with its contents.
struct scratch {
  fs::path root;
  scratch() {
    std::string tmpl = (fs::temp_directory_path() / "diff-XXXXXX").string();
    // mkdtemp writes the final name over the X's, so it needs the string's own writable buffer.
    root = mkdtemp(tmpl.data());
  }
  ~scratch() { fs::remove_all(root); }
};

// Binary mode keeps carriage returns and a missing last newline as they are. The temporary stream
// closes at the end of the statement, so the file is complete before a command reads it.
void writeFile(const fs::path& p, std::string_view text) { std::ofstream(p, std::ios::binary) << text; }

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// What a command writes on its standard output (its standard error goes to the test's).
std::string outputOf(const std::string& command) {
  // Stays empty if the command cannot be started. The exit status is dropped, since diff exits
  // with 1 merely because its inputs differ.
  std::string out;
  FILE* f = popen(command.c_str(), "r");
  if (f == nullptr) return out;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  pclose(f);
  return out;
}

// The shell prints "yes" only if it finds the program, so an empty answer counts as not installed.
bool installed(const std::string& program) {
  return outputOf("command -v '" + program + "' >/dev/null && echo yes") == "yes\n";
}

std::string lines(int from, int to, std::string_view tag = "line") {
  std::string out;
  for (int i = from; i <= to; i++) out += std::string(tag) + " " + std::to_string(i) + "\n";
  return out;
}

struct diffCase {
  const char* what;
  std::string oldText;
  std::string newText;
};

// Compares byte for byte with the diff program on this machine, headers and hunk ranges included,
// and is skipped where there is none.
TEST(UnifiedDiff, AsDiffWritesIt) {
  if (!installed("diff")) GTEST_SKIP() << "diff is not installed";
  // The two cases on changes 6 and 7 lines apart sit on either side of twice the default context,
  // where hunks stop being joined.
  const diffCase cases[] = {
      {"both empty", "", ""},
      {"the same", lines(1, 20), lines(1, 20)},
      {"from empty", "", "a\nb\n"},
      {"to empty", "a\nb\n", ""},
      {"one line changed", lines(1, 10), lines(1, 4) + "changed\n" + lines(6, 10)},
      {"inserted at the start", lines(1, 10), "new 1\nnew 2\n" + lines(1, 10)},
      {"inserted at the end", lines(1, 10), lines(1, 10) + "new 1\n"},
      {"inserted at both ends", lines(1, 10), "first\n" + lines(1, 10) + "last\n"},
      {"removed at both ends", lines(1, 10), lines(2, 9)},
      {"two hunks", lines(1, 30), lines(1, 2) + "x\n" + lines(4, 26) + "y\n" + lines(28, 30)},
      {"changes 6 lines apart join", lines(1, 20), lines(1, 4) + "x\n" + lines(6, 11) + "y\n" + lines(13, 20)},
      {"changes 7 lines apart do not", lines(1, 20), lines(1, 4) + "x\n" + lines(6, 12) + "y\n" + lines(14, 20)},
      {"old without a last newline", "a\nb\nc", "a\nb\nc\n"},
      {"new without a last newline", "a\nb\nc\n", "a\nb\nc"},
      {"neither with one, last line changed", "a\nb\nc", "a\nb\nd"},
      {"neither with one, first line changed", "a\nb\nc", "x\nb\nc"},
      {"one line without newline each", "a", "b"},
      {"no newline, to empty", "a", ""},
      {"replaced block", lines(1, 12), lines(1, 3) + lines(1, 6, "other") + lines(10, 12)},
      {"moved line", lines(1, 8), lines(2, 8) + "line 1\n"},
      {"blank lines and UTF-8", "é\n\n\nü\n", "é\n\nö\n\nü\n"},
      {"carriage returns", "a\r\nb\r\n", "a\r\nc\r\n"},
      {"everything differs", lines(1, 5, "a"), lines(1, 7, "b")},
  };
  scratch s;
  for (const diffCase& c : cases) {
    SCOPED_TRACE(c.what);
    writeFile(s.root / "old", c.oldText);
    writeFile(s.root / "new", c.newText);
    // The labels are the defaults of DiffOptions. They also stand in for the file names and times
    // diff would otherwise print, which could not match.
    std::string want = outputOf("diff -u --label old --label new '" + (s.root / "old").string() + "' '" +
                                (s.root / "new").string() + "'");
    EXPECT_EQ(UnifiedDiff(c.oldText, c.newText), want);
  }
}

// Where lines repeat, a minimal diff is not unique and diff may choose other lines to keep; on
// such texts the diff is still minimal (as many changed lines as diff -u shows) and patch makes
// the new text of the old one with it.
TEST(UnifiedDiff, IsMinimalAndAppliesOnTextsWithRepeatedLines) {
  if (!installed("diff") || !installed("patch")) GTEST_SKIP() << "diff or patch is not installed";
  // The fixed seed gives the same texts on every run, so a failing round can be repeated.
  std::mt19937 rng(20);
  // Up to 15 lines drawn from three letters, so that repeats are common. About one text in four
  // loses its last newline, unless it is empty.
  auto text = [&] {
    std::string out;
    for (unsigned i = rng() % 16; i > 0; i--) out += std::string(1, static_cast<char>('a' + rng() % 3)) + "\n";
    if (rng() % 4 == 0 && !out.empty()) out.pop_back();
    return out;
  };
  // Counts removed and added lines without the two file headers. Telling them apart by prefix
  // works because the texts hold single letters; a removed line "-- x" would look like a header.
  auto changed = [](const std::string& diff) {
    int n = 0;
    std::istringstream in(diff);
    for (std::string line; std::getline(in, line);)
      if ((line[0] == '-' || line[0] == '+') && line.rfind("--- ", 0) != 0 && line.rfind("+++ ", 0) != 0) n++;
    return n;
  };
  scratch s;
  const std::string oldPath = (s.root / "old").string();
  const std::string newPath = (s.root / "new").string();
  const std::string diffPath = (s.root / "diff").string();
  for (int round = 0; round < 60; round++) {
    std::string oldText = text();
    std::string newText = text();
    SCOPED_TRACE(testing::PrintToString(oldText) + " to " + testing::PrintToString(newText));
    writeFile(oldPath, oldText);
    writeFile(newPath, newText);
    std::string want = outputOf("diff -u --label old --label new '" + oldPath + "' '" + newPath + "'");
    std::string got = UnifiedDiff(oldText, newText);
    // Compares the number of changes, not the text, since two minimal diffs may keep different
    // lines.
    EXPECT_EQ(changed(got), changed(want));
    // An empty diff claims that the texts are equal. That is checked directly and patch is not
    // run.
    if (got.empty()) {
      EXPECT_EQ(oldText, newText);
      continue;
    }
    writeFile(diffPath, got);
    // patch rewrites the old file in place, so it has to run after diff has read that file. Its
    // failure ends the test, as the file would then say nothing about the diff.
    ASSERT_EQ(std::system(("patch -s '" + oldPath + "' '" + diffPath + "'").c_str()), 0);
    EXPECT_EQ(readFile(oldPath), newText);
  }
}

TEST(UnifiedDiff, SaysWhyInOneLineForWhatIsNotText) {
  // The length is given because a string built from the literal alone would stop at the NUL.
  const std::string nul("a\0b\n", 4);
  // Over the default bound of 256 KiB. It is plain text otherwise, so size is the sole reason to
  // turn it away.
  const std::string big(300 * 1024, 'x');
  const std::pair<std::pair<std::string, std::string>, std::string> cases[] = {
      {{nul, "a\n"}, "(no diff shown: the old text holds a NUL byte)\n"},
      {{"a\n", "caf\xe9\n"}, "(no diff shown: the new text is not valid UTF-8)\n"},
      {{big, "a\n"}, "(no diff shown: the old text is larger than 256 KiB)\n"},
      {{"a\n", big + "\n"}, "(no diff shown: the new text is larger than 256 KiB)\n"},
      {{nul, nul}, ""},  // the same bytes: nothing to show
  };
  for (const auto& [texts, want] : cases) {
    SCOPED_TRACE(want);
    EXPECT_EQ(UnifiedDiff(texts.first, texts.second), want);
  }
  DiffOptions small;
  // Not a whole number of KiB, so the message gives bytes. The text below is one byte over, the
  // smallest size that is refused.
  small.maxBytes = 1000;
  EXPECT_EQ(UnifiedDiff(std::string(1001, 'x'), "", small),
            "(no diff shown: the old text is larger than 1000 bytes)\n");
}

TEST(UnifiedDiff, IsCutAfterMaxLines) {
  DiffOptions options;
  options.maxLines = 10;
  options.oldLabel = "/etc/app.conf";
  options.newLabel = "/etc/app.conf (planned)";
  std::string diff = UnifiedDiff(lines(1, 50), lines(1, 50, "new"), options);
  // One hunk header, 50 removed and 50 added lines: 101 lines after the two headers.
  std::string removed;
  // The hunk header takes one of the ten lines, which leaves nine removed ones; 101 - 10 = 91 are
  // left out.
  for (int i = 1; i <= 9; i++) removed += "-line " + std::to_string(i) + "\n";
  EXPECT_EQ(diff, "--- /etc/app.conf\n+++ /etc/app.conf (planned)\n@@ -1,50 +1,50 @@\n" + removed +
                      "(91 more lines of the diff left out)\n");
}

// Past maxEdits the diff is no longer minimal, but it is still a diff: patch makes the new text
// of the old one.
TEST(UnifiedDiff, PastMaxEditsStillAppliesWithPatch) {
  if (!installed("patch")) GTEST_SKIP() << "patch is not installed";
  std::string oldText;
  std::string newText;
  // 400 lines are kept and 400 replaced. With the added tail that makes 801 edits, within the
  // first limit below and far past the second.
  for (int i = 0; i < 400; i++) {
    oldText += "keep " + std::to_string(i) + "\nold " + std::to_string(i) + "\n";
    newText += "keep " + std::to_string(i) + "\nnew " + std::to_string(i) + "\n";
  }
  // Without a newline, so patch must also honour the marker for a missing one.
  newText += "tail";
  for (size_t maxEdits : {size_t{1000}, size_t{10}}) {
    SCOPED_TRACE(maxEdits);
    DiffOptions options;
    options.maxEdits = maxEdits;
    // Well above the length of either diff. The default of 500 would cut them, and patch could not
    // rebuild the text.
    options.maxLines = 100000;
    std::string diff = UnifiedDiff(oldText, newText, options);
    scratch s;
    writeFile(s.root / "file", oldText);
    writeFile(s.root / "diff", diff);
    ASSERT_EQ(
        std::system(("patch -s '" + (s.root / "file").string() + "' '" + (s.root / "diff").string() + "'").c_str()), 0);
    EXPECT_EQ(readFile(s.root / "file"), newText);
  }
}

}  // namespace
