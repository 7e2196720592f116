/*
 * Checks line splitting, directory listing, pruning and path joining against real files in a
 * scratch directory. Besides ordinary input it covers the awkward cases: very long lines, a pipe
 * without a writer, a directory whose entries cannot be examined, and missing paths. Errors are
 * compared by their full text where users see it, and through IsNotExist where callers branch on
 * it.
 */
#include "morvel/utils/files.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "utils/utils_testing.h"

namespace {

using Lines = std::vector<std::string>;

// A carriage return goes only as part of a line end: "a\rb\r" stays one line, and "x\r\r\n" loses
// just one of its two. An empty file has no lines, but a lone newline makes one empty line.
TEST(FileAsLines, SplitsAtLineEnds) {
  struct Case {
    std::string content;
    Lines want;
  } cases[] = {
      {"", {}},
      {"a\nb", {"a", "b"}},
      {"a\nb\n", {"a", "b"}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"\n", {""}},
      {"a\n\n\nb", {"a", "", "", "b"}},
      {"a\rb\r", {"a\rb\r"}},
      {"x\r\r\n", {"x\r"}},
  };
  utilstest::ScratchDir dir;
  for (const auto& c : cases) {
    auto [lines, err] = utils::FileAsLines(dir.Write("f", c.content));
    EXPECT_FALSE(err) << err.Text();
    EXPECT_EQ(lines, c.want) << testing::PrintToString(c.content);
  }
}

TEST(FileAsLines, ReadsLinesOfAnyLength) {
  // A line far longer than any line buffer must neither be cut nor end the reading.
  utilstest::ScratchDir dir;
  // Longer than the 65536 bytes taken by one read, so the line has to be put together from
  // several.
  std::string huge(200000, 'x');
  auto [lines, err] = utils::FileAsLines(dir.Write("f", "first\n" + huge + "\nlast\n"));
  EXPECT_FALSE(err);
  EXPECT_EQ(lines, (Lines{"first", huge, "last"}));
}

TEST(FileAsLines, ErrorsCarryTheFileSystemsText) {
  utilstest::ScratchDir dir;
  auto missing = utils::FileAsLines(dir.path() + "/none");
  EXPECT_EQ(missing.err.Text(), "open " + dir.path() + "/none: No such file or directory");
  EXPECT_TRUE(utils::IsNotExist(missing.err));
  // Opening a directory for reading succeeds on Linux and the read then fails, so the error is not
  // "does not exist".
  auto directory = utils::FileAsLines(dir.path());
  EXPECT_TRUE(directory.err);
  EXPECT_FALSE(utils::IsNotExist(directory.err));
  // The same wording without the errno of a file system call does not count as a missing file.
  EXPECT_FALSE(utils::IsNotExist(driverbottom::Error::New("open x: No such file or directory")));
}

TEST(FindFiles, PlainFilesWithTheSuffixSortedByName) {
  utilstest::ScratchDir dir;
  for (const char* name : {"b.mrvl", "a.mrvl", "c.txt", "y.mrvl.txt", ".mrvl", "B.mrvl"}) dir.Write(name, "");
  ASSERT_EQ(mkdir((dir.path() + "/d.mrvl").c_str(), 0755), 0);
  // A symbolic link counts as not a directory, whatever it points to.
  ASSERT_EQ(symlink((dir.path() + "/d.mrvl").c_str(), (dir.path() + "/l.mrvl").c_str()), 0);
  auto [names, err] = utils::FindFiles(dir.path(), ".mrvl");
  EXPECT_FALSE(err);
  // Byte order puts the dot first, then the capital B, then the small letters. The directory
  // d.mrvl is missing, but the link to it is listed.
  EXPECT_EQ(names, (Lines{".mrvl", "B.mrvl", "a.mrvl", "b.mrvl", "l.mrvl"}));
}

TEST(FileAsLines, NamedPipeWithoutWriterReadsAsEmpty) {
  utilstest::ScratchDir dir;
  std::string fifo = dir.path() + "/p.mrvl";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  alarm(10);  // a reader that waits for a writer ends the test instead of hanging it
  auto [lines, err] = utils::FileAsLines(fifo);
  alarm(0);
  EXPECT_FALSE(err) << err.Text();
  EXPECT_TRUE(lines.empty());
}

TEST(FindFilesDeathTest, EntriesThatCannotBeExaminedAreNoListingError) {
  // A directory that may be listed but not searched: every entry's status query fails, which
  // must not be taken for a failure of the listing.
  utilstest::ScratchDir dir;
  // mkdtemp makes the directory for its owner alone. Others need search permission here, because
  // the child below gives up its user id and must still reach the inner directory.
  ASSERT_EQ(chmod(dir.path().c_str(), 0755), 0);
  std::string listed = dir.path() + "/listed";
  ASSERT_EQ(mkdir(listed.c_str(), 0755), 0);
  dir.Write("listed/a.mrvl", "");
  dir.Write("listed/b.mrvl", "");
  // Others may now read the names in the directory but not look up the entries.
  ASSERT_EQ(chmod(listed.c_str(), 0744), 0);
  // The exit code tells the outcomes apart: 0 for the expected names, 1 for a listing error, 2 for
  // other names, 3 if the privileges could not be dropped.
  auto listUnprivileged = [&] {
    // Without privileges, so that the missing search permission applies.
    if (geteuid() == 0 && setuid(65534) != 0) std::_Exit(3);
    auto [names, err] = utils::FindFiles(listed, ".mrvl");
    if (err) std::_Exit(1);
    std::_Exit(names == Lines{"a.mrvl", "b.mrvl"} ? 0 : 2);
  };
  // The statement runs in a child process, so the changed user id does not reach the remaining
  // tests.
  EXPECT_EXIT(listUnprivileged(), testing::ExitedWithCode(0), "");
}

TEST(FindFiles, UnreadableDirectory) {
  utilstest::ScratchDir dir;
  std::string missing = dir.path() + "/none";
  auto [names, err] = utils::FindFiles(missing, ".mrvl");
  EXPECT_TRUE(names.empty());
  EXPECT_EQ(err.Text(),
            "could not read script directory " + missing + ": open " + missing + ": No such file or directory");
}

TEST(PruneLines, StripsAndDropsEmptyAndCommentLines) {
  // The fifth line has a no-break space in front and an ideographic space behind; both go, while
  // the plain blank between x and y stays.
  Lines in = {"  # comment", "", " A=1  ", "\t", "\xC2\xA0x y\xE3\x80\x80", "#", "b # not a comment", "\r\n"};
  EXPECT_EQ(utils::PruneLines(in), (Lines{"A=1", "x y", "b # not a comment"}));
}

TEST(Paths, JoinAndClean) {
  struct Case {
    std::string dir, name, want;
  } cases[] = {
      {"scripts", "a.mrvl", "scripts/a.mrvl"},
      {"scripts/", "a.mrvl", "scripts/a.mrvl"},
      {"./s//t/", "../a", "s/a"},
      {"/", "a", "/a"},
      {"/..", "a", "/a"},
      {"..", "a", "../a"},
      {"", "a", "a"},
      {".", ".", "."},
  };
  // For "./s//t/" and "../a" the joined text is "./s//t//../a"; the empty parts and the dot drop
  // out and .. removes t, which leaves "s/a".
  for (const auto& c : cases) EXPECT_EQ(utils::JoinPath(c.dir, c.name), c.want) << c.dir << " + " << c.name;
  EXPECT_EQ(utils::CleanPath(""), ".");
}

}  // namespace
