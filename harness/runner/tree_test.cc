/*
 * Exercises the tree helpers on real files, with a fresh temporary directory for each test. The
 * description function doubles as the means of checking what copying and removing left on disk.
 */
#include "tree.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

class TreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string tmpl = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/tree_test.XXXXXX";
    // mkdtemp replaces the X characters in place, so tmpl holds the real path only after this
    // call.
    ASSERT_NE(mkdtemp(tmpl.data()), nullptr);
    dir = tmpl;
  }
  void TearDown() override { EXPECT_EQ(golden::RemoveTree(dir), ""); }
  // The parent folder must already exist. The temporary stream closes at the end of its statement,
  // and chmod then sets the exact bits whatever the umask is.
  void Write(const std::string& rel, const std::string& text, mode_t mode = 0644) {
    std::ofstream(dir + "/" + rel) << text;
    chmod((dir + "/" + rel).c_str(), mode);
  }
  std::string dir;
};

TEST_F(TreeTest, CopiesModesAndLinksWithoutFollowingThem) {
  mkdir((dir + "/from").c_str(), 0700);
  mkdir((dir + "/from/sub").c_str(), 0750);
  Write("from/sub/run.sh", "#!/bin/sh\n", 0755);
  Write("from/plain", "no newline");
  ASSERT_EQ(symlink("sub", (dir + "/from/to-sub").c_str()), 0);
  ASSERT_EQ(symlink("nowhere", (dir + "/from/dangling").c_str()), 0);
  ASSERT_EQ(golden::CopyTree(dir + "/from", dir + "/to"), "");
  // Entries follow byte order of names, not creation order. The "missing" entry comes last so that
  // the check after the change can cut it off.
  const std::string want =
      "== to: directory 0700\n"
      "== to/dangling: symbolic link to nowhere\n"
      "== to/plain: file 0644\nno newline\n\\ no newline at end of file\n"
      "== to/sub: directory 0750\n"
      "== to/sub/run.sh: file 0755\n#!/bin/sh\n"
      "== to/to-sub: symbolic link to sub\n"
      "== missing: absent\n";
  EXPECT_EQ(golden::DescribePaths(dir, {"to", "missing"}), want);
  // The copy is independent of the original.
  Write("from/plain", "changed");
  EXPECT_EQ(golden::DescribePaths(dir, {"to"}), want.substr(0, want.find("== missing")));
}

TEST_F(TreeTest, RemovesWithoutFollowingLinksAndRefusesAnExistingDestination) {
  mkdir((dir + "/keep").c_str(), 0755);
  Write("keep/file", "x");
  mkdir((dir + "/gone").c_str(), 0755);
  // The target resolves to the sibling folder keep, so a removal that followed the link would
  // delete keep/file and fail the last check.
  ASSERT_EQ(symlink("../keep", (dir + "/gone/link").c_str()), 0);
  // Needs gone to be still there, so it has to come before the removal.
  EXPECT_NE(golden::CopyTree(dir + "/keep", dir + "/gone"), "");
  EXPECT_EQ(golden::RemoveTree(dir + "/gone"), "");
  EXPECT_EQ(golden::RemoveTree(dir + "/gone"), "");  // already gone: not an error
  EXPECT_EQ(golden::DescribePaths(dir, {"gone", "keep"}),
            "== gone: absent\n== keep: directory 0755\n== keep/file: file 0644\nx\n\\ no newline at end of file\n");
}

}  // namespace
