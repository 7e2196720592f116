/*
 * Exercises the name and path checks and the atomic text writer of the local module against a real
 * file system. The two lexical suites need no files and compare returned values or messages. The
 * writer tests each run in their own temporary directory, look at what is on disk after a write
 * through calls independent of the module, and count directory entries to catch a temporary file
 * left behind.
 */
#include "fsutil.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// A file that cannot be opened reads as an empty string, so comparing with non-empty content also
// fails when the file is missing.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/local_fsutil.XXXXXX";
    dir = mkdtemp(pattern);
  }
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST(CheckEntryName, RefusesWhatCannotBeOneEntry) {
  for (const char* bad : {"", ".", "..", "a/b", "/x", "x/"})
    EXPECT_TRUE(local::CheckEntryName(bad)) << "[" << bad << "]";
  // The explicit length keeps the NUL and what follows; without it the string would end at "a",
  // which is a valid name.
  EXPECT_TRUE(local::CheckEntryName(std::string("a\0b", 3)));
  for (const char* good : {"a", ".hidden", "...", "a b", "index.html"})
    EXPECT_FALSE(local::CheckEntryName(good)) << good;
  EXPECT_EQ(local::CheckEntryName("..").Text(), "local: refusing the file name \"..\"");
}

TEST(CleanAbsolute, CleansAbsolutePathsOnly) {
  EXPECT_EQ(local::CleanAbsolute("/srv//www/./site/"), "/srv/www/site");
  EXPECT_EQ(local::CleanAbsolute("/a/../b"), "/b");
  EXPECT_EQ(local::CleanAbsolute("/"), "/");
  EXPECT_EQ(local::CleanAbsolute("relative"), "");
  EXPECT_EQ(local::CleanAbsolute(""), "");
}

using WriteAtomically = Scratch;

TEST_F(WriteAtomically, WritesThenLeavesIdenticalContentUntouched) {
  auto first = local::WriteTextAtomically(dir, "f", "hello\n");
  ASSERT_FALSE(first.error) << first.error.Text();
  EXPECT_TRUE(first.written);
  EXPECT_EQ(first.bytes, 6u);
  struct stat before {};
  ASSERT_EQ(stat((dir + "/f").c_str(), &before), 0);

  auto again = local::WriteTextAtomically(dir, "f", "hello\n");
  EXPECT_FALSE(again.written);
  struct stat after {};
  ASSERT_EQ(stat((dir + "/f").c_str(), &after), 0);
  // A rewrite would rename a new file over the name while the old one still exists, so an equal
  // inode shows that no replacement took place.
  EXPECT_EQ(before.st_ino, after.st_ino);

  auto changed = local::WriteTextAtomically(dir, "f", "bye\n");
  EXPECT_TRUE(changed.written);
  EXPECT_EQ(Read(dir + "/f"), "bye\n");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";
}

TEST_F(WriteAtomically, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  std::string outside = dir + "/outside";
  { std::ofstream(outside) << "precious\n"; }
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/link").c_str()), 0);
  auto result = local::WriteTextAtomically(dir, "link", "new\n");
  ASSERT_FALSE(result.error) << result.error.Text();
  // Writing through the link would have changed this target.
  EXPECT_EQ(Read(outside), "precious\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir + "/link"));
  EXPECT_EQ(Read(dir + "/link"), "new\n");
}

TEST_F(WriteAtomically, FailsCleanlyWhenADirectoryIsInTheWayOrTheNameIsBad) {
  std::filesystem::create_directory(dir + "/d");
  auto blocked = local::WriteTextAtomically(dir, "d", "x");
  EXPECT_EQ(blocked.error.Text(), "local: cannot write " + dir + "/d: a directory is in the way");
  EXPECT_TRUE(local::WriteTextAtomically(dir, "../escape", "x").error);
  auto missing = local::WriteTextAtomically(dir + "/nowhere", "f", "x");
  EXPECT_EQ(missing.error.Text(), "local: cannot write " + dir + "/nowhere/f: No such file or directory");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "only d";
}

}  // namespace
