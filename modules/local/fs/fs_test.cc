/*
 * Runs the local module's file-system helpers against real files and checks what is left on disk:
 * name and path checks, atomic writes, removal of leftover temporary files, and tree removal that
 * stops at links and mount points. Tests that touch files share the Scratch fixture, and
 * WriteAtomically and RemoveTree are aliases of it, so they report as separate suites. Writer
 * tests go through WriteTextAtomically, then look at inodes, times and the number of directory
 * entries, so a stray temporary file is noticed as well as a wrong byte. The mount test runs in a
 * forked child whose verdict comes back as a string through a pipe.
 */
#include "fs/paths.h"
#include "fs/file_writer.h"
#include "fs/leftovers.h"
#include "fs/mounts.h"
#include "fs/remove_tree.h"
#include "fs/temporary_names.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <vector>

#include "morvel/utils/log.h"

namespace {

// Follows symbolic links, and answers the empty string for a missing file as well as an empty one,
// so tests that care about the difference check the entry itself too.
std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// gtest builds a new fixture object for every test, so no test sees the files of another.
class Scratch : public testing::Test {
 protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the six X in place and returns a pointer to it;
    // dir keeps a copy after the array is gone.
    char pattern[] = "/tmp/local_fsutil.XXXXXX";
    dir = mkdtemp(pattern);
  }
  // remove_all deletes symbolic links themselves, not their targets.
  void TearDown() override { std::filesystem::remove_all(dir); }
  std::string dir;
};

TEST(CheckEntryName, RefusesWhatCannotBeOneEntry) {
  for (const char* bad : {"", ".", "..", "a/b", "/x", "x/"})
    EXPECT_TRUE(local::CheckEntryName(bad)) << "[" << bad << "]";
  // The length is passed because a plain literal would stop at the NUL and give "a", which is a
  // valid name.
  EXPECT_TRUE(local::CheckEntryName(std::string("a\0b", 3)));
  for (const char* good : {"a", ".hidden", "...", "a b", "index.html"})
    EXPECT_FALSE(local::CheckEntryName(good)) << good;
  EXPECT_EQ(local::CheckEntryName("..").Text(), "local: refusing the file name \"..\"");
}

TEST(CleanAbsolute, CleansAbsolutePathsOnly) {
  EXPECT_EQ(local::CleanAbsolute("/srv//www/./site/"), "/srv/www/site");
  EXPECT_EQ(local::CleanAbsolute("/a/../b"), "/b");
  EXPECT_EQ(local::CleanAbsolute("/"), "/");
  // The empty string is the answer for a path that does not start at the root, so callers can tell
  // it from any cleaned path, which starts with a slash.
  EXPECT_EQ(local::CleanAbsolute("relative"), "");
  EXPECT_EQ(local::CleanAbsolute(""), "");
}

using WriteAtomically = Scratch;

TEST_F(WriteAtomically, WritesThenLeavesIdenticalContentUntouched) {
  auto first = local::WriteTextAtomically(dir, "f", "hello\n");
  ASSERT_FALSE(first.error) << first.error.Text();
  EXPECT_TRUE(first.written);
  EXPECT_EQ(first.bytes, 6u);
  // The inode tells a rewrite from an untouched file: a replacement is created while the old file
  // still exists, so the rename would put a different inode under the name.
  struct stat before {};
  ASSERT_EQ(stat((dir + "/f").c_str(), &before), 0);

  auto again = local::WriteTextAtomically(dir, "f", "hello\n");
  EXPECT_FALSE(again.written);
  struct stat after {};
  ASSERT_EQ(stat((dir + "/f").c_str(), &after), 0);
  EXPECT_EQ(before.st_ino, after.st_ino);

  auto changed = local::WriteTextAtomically(dir, "f", "bye\n");
  EXPECT_TRUE(changed.written);
  EXPECT_EQ(Read(dir + "/f"), "bye\n");
  // The iterator leaves out "." and "..", so a count of 1 means only f is there.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "no temporary file left";
}

TEST_F(WriteAtomically, ReplacesASymbolicLinkInsteadOfWritingThroughIt) {
  std::string outside = dir + "/outside";
  { std::ofstream(outside) << "precious\n"; }
  ASSERT_EQ(symlink(outside.c_str(), (dir + "/link").c_str()), 0);
  auto result = local::WriteTextAtomically(dir, "link", "new\n");
  ASSERT_FALSE(result.error) << result.error.Text();
  // Reading back through the link name would show the new text even if the link had been followed,
  // so the target and the type of the entry are checked as well.
  EXPECT_EQ(Read(outside), "precious\n");
  EXPECT_FALSE(std::filesystem::is_symlink(dir + "/link"));
  EXPECT_EQ(Read(dir + "/link"), "new\n");
}

TEST_F(WriteAtomically, FailsCleanlyWhenADirectoryIsInTheWayOrTheNameIsBad) {
  std::filesystem::create_directory(dir + "/d");
  auto blocked = local::WriteTextAtomically(dir, "d", "x");
  EXPECT_EQ(blocked.error.Text(), "local: cannot write " + dir + "/d: a directory is in the way");
  // Followed literally, this name would land beside the scratch directory, outside the one that
  // was opened.
  EXPECT_TRUE(local::WriteTextAtomically(dir, "../escape", "x").error);
  auto missing = local::WriteTextAtomically(dir + "/nowhere", "f", "x");
  EXPECT_EQ(missing.error.Text(), "local: cannot write " + dir + "/nowhere/f: No such file or directory");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), {}), 1) << "only d";
}

TEST_F(WriteAtomically, TakesAnyNameThatFitsADirectoryEntry) {
  // 255 bytes is the longest entry name on common Linux file systems. A temporary name made by
  // adding to the target's name would not fit here; one of fixed length, such as the 24 characters
  // of .morvel-abcdefgh0123.tmp, does.
  for (size_t length : {240u, 250u, 255u}) {
    std::string name(length, 'n');
    auto result = local::WriteTextAtomically(dir, name, "long\n");
    ASSERT_FALSE(result.error) << length << ": " << result.error.Text();
    EXPECT_EQ(Read(dir + "/" + name), "long\n");
  }
}

// The comparison in place: with every kind of difference the result holds the new bytes, and
// only an identical file leaves the directory as it was (no temporary file, same mtime).
TEST_F(WriteAtomically, ComparesInPlaceAndWritesOnlyWhatDiffers) {
  std::string big(600000, 'x');
  // The letters repeat every 23 bytes, which divides no power-of-two block size, so blocks
  // compared at the wrong offset would not match: byte 22 is 'w', byte 23 is 'a' again.
  for (size_t i = 0; i < big.size(); i++) big[i] = static_cast<char>('a' + i % 23);
  std::string late = big;
  late[500000] = '!';  // beyond the first buffer of the comparison
  // Pairs of old and new content: from and to empty, a changed last byte, growth and shrinkage by
  // one byte, a late difference at equal size, and a large file cut and extended. The last pair
  // must end with big, because the unchanged check after the loop relies on f holding it.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "x"},  {"x", ""},           {"abc", "abd"},           {"abc", "abcd"},
      {"abcd", "abc"}, {big, late},    {big, big.substr(0, 300000)}, {big.substr(0, 300000), big},
  };
  for (const auto& [before, after] : cases) {
    // Only the error is checked, since this write may find its bytes already there: the first pair
    // leaves "x", which is what the second starts from.
    ASSERT_FALSE(local::WriteTextAtomically(dir, "f", before).error);
    auto result = local::WriteTextAtomically(dir, "f", after);
    ASSERT_FALSE(result.error) << result.error.Text();
    EXPECT_TRUE(result.written);
    EXPECT_EQ(result.bytes, after.size());
    // Compared inside EXPECT_TRUE so that a failure prints the two sizes instead of 600000
    // characters.
    EXPECT_TRUE(Read(dir + "/f") == after) << before.size() << " -> " << after.size();
  }
  struct stat dirBefore {}, fileBefore {}, dirAfter {}, fileAfter {};
  ASSERT_EQ(stat(dir.c_str(), &dirBefore), 0);
  ASSERT_EQ(stat((dir + "/f").c_str(), &fileBefore), 0);
  // File times advance in coarse kernel ticks; the pause makes sure a later change to the
  // directory would get a visibly different time.
  usleep(20000);
  auto same = local::WriteTextAtomically(dir, "f", big);
  EXPECT_FALSE(same.written);
  ASSERT_EQ(stat(dir.c_str(), &dirAfter), 0);
  ASSERT_EQ(stat((dir + "/f").c_str(), &fileAfter), 0);
  EXPECT_EQ(fileBefore.st_ino, fileAfter.st_ino);
  // Creating a temporary file would move the directory's modification time even if it were removed
  // again.
  EXPECT_EQ(dirBefore.st_mtim.tv_nsec, dirAfter.st_mtim.tv_nsec) << "nothing was created in the directory";
  EXPECT_EQ(dirBefore.st_mtim.tv_sec, dirAfter.st_mtim.tv_sec);
}

// Reading a file to compare it would update its access time where it is older than its
// modification time (relatime): a comparison must not.
TEST_F(WriteAtomically, ComparingLeavesTheAccessTimeAlone) {
  ASSERT_FALSE(local::WriteTextAtomically(dir, "f", "same").error);
  const std::string path = dir + "/f";
  // The first entry is the access time, the second the modification time, which UTIME_OMIT leaves
  // at the moment of the write. Under relatime an ordinary read would now update the access time.
  struct timespec times[2] = {{1000000000, 0}, {0, UTIME_OMIT}};  // atime long before mtime
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
  EXPECT_FALSE(local::WriteTextAtomically(dir, "f", "same").written);
  struct stat st {};
  ASSERT_EQ(stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_atim.tv_sec, 1000000000);
}

TEST(IsTemporaryName, KnowsItsOwnNamesAndTheEarlierForm) {
  // Two forms count: .morvel- with twelve lower-case letters or digits and .tmp, and the earlier
  // one, a dot, the file's name, .morvel- and six letters or digits. The refused names below miss
  // by one detail, such as an upper-case letter, eleven characters instead of twelve, or no
  // leading dot.
  for (const char* mine : {".morvel-abcdefgh0123.tmp", ".index.html.morvel-Ab3dEf", ".a.morvel-000000"})
    EXPECT_TRUE(local::IsTemporaryName(mine)) << mine;
  for (const char* other : {".morvel-abcdefgh0123.tm", ".morvel-ABCDEFGH0123.tmp", ".morvel-abcdefgh012.tmp",
                            "index.html", ".morvel-", "x.morvel-abcdef", ".morvel-ab-def", ".a.morvel-ab_def"})
    EXPECT_FALSE(local::IsTemporaryName(other)) << other;
}

TEST_F(WriteAtomically, LeftoversOfAnInterruptedRunAreRemovedAndNothingElse) {
  auto touch = [&](const std::string& name) { std::ofstream(dir + "/" + name) << "x"; };
  auto link = [&](const std::string& target, const std::string& name) {
    return symlink(target.c_str(), (dir + "/" + name).c_str()) == 0;
  };
  touch(".morvel-abcdefgh0123.tmp");
  touch(".site.css.morvel-Xy12Zq");
  touch("keep.txt");
  touch(".hardlinked.morvel-aaaaaa");
  // The second name raises the file's link count to two, and such a file has to stay although its
  // name matches the earlier form.
  ASSERT_EQ(::link((dir + "/.hardlinked.morvel-aaaaaa").c_str(), (dir + "/other-link").c_str()), 0);
  // A directory under a temporary name is not a leftover either, and it also serves as the target
  // of one of the links below.
  std::filesystem::create_directory(dir + "/.morvel-dddddddddddd.tmp");
  touch("precious");
  // Links: the current temporary form is a leftover whatever it points at (removed, not
  // followed); the earlier form was never given to a link, and a link of another user is theirs.
  ASSERT_TRUE(link(dir + "/precious", ".morvel-link00000000.tmp"));
  ASSERT_TRUE(link("/nowhere/at/all", ".morvel-dangling0000.tmp"));
  ASSERT_TRUE(link(dir + "/.morvel-dddddddddddd.tmp", ".morvel-todirectory0.tmp"));
  ASSERT_TRUE(link(dir + "/precious", ".precious.morvel-abcdef"));
  ASSERT_TRUE(link(dir + "/precious", ".morvel-otheruser000.tmp"));
  // lchown changes the link itself, not precious. Only root can give it away; otherwise the link
  // is removed again, so that the expected list of five holds in both cases.
  const bool chowned = geteuid() == 0 && lchown((dir + "/.morvel-otheruser000.tmp").c_str(), 65534, 65534) == 0;
  if (!chowned) std::filesystem::remove(dir + "/.morvel-otheruser000.tmp");  // not root: no other user's link

  int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY);
  ASSERT_GE(fd, 0);
  std::vector<std::string> found = local::FindLeftovers(fd);
  // Directory order is unspecified, so the names are sorted before they are compared with the
  // list.
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{".morvel-abcdefgh0123.tmp", ".morvel-dangling0000.tmp",
                                             ".morvel-link00000000.tmp", ".morvel-todirectory0.tmp",
                                             ".site.css.morvel-Xy12Zq"}));
  std::string logged;
  // The previous log output is put back right after the call, because this lambda refers to a
  // local string.
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged += std::string(line); });
  EXPECT_EQ(local::RemoveLeftovers(fd, dir), 5);
  utils::SetLogOutput(previous);
  close(fd);
  for (const std::string& gone : found) {
    // exists follows links and would call a dangling link gone while it is still there, hence the
    // is_symlink test beside it.
    EXPECT_FALSE(std::filesystem::is_symlink(dir + "/" + gone) || std::filesystem::exists(dir + "/" + gone)) << gone;
    EXPECT_NE(logged.find("local: removed " + dir + "/" + gone + ", left behind by an interrupted run"),
              std::string::npos)
        << gone << " in " << logged;
  }
  for (const char* kept : {"keep.txt", ".hardlinked.morvel-aaaaaa", ".morvel-dddddddddddd.tmp", "precious"})
    EXPECT_TRUE(std::filesystem::exists(dir + "/" + kept)) << kept;
  // Two of the removed entries concerned links, and this one was the target of
  // .morvel-link00000000.tmp: its content shows that the link alone was deleted.
  EXPECT_EQ(Read(dir + "/precious"), "x");
  EXPECT_TRUE(std::filesystem::is_symlink(dir + "/.precious.morvel-abcdef"));
  if (chowned) {
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/.morvel-otheruser000.tmp"));
  }
}

using RemoveTree = Scratch;

TEST_F(RemoveTree, RemovesEverythingAndFollowsNoLink) {
  std::filesystem::create_directories(dir + "/tree/a/b");
  std::filesystem::create_directories(dir + "/precious");
  { std::ofstream(dir + "/precious/file") << "keep"; }
  { std::ofstream(dir + "/tree/a/b/f") << "x"; }
  // The link sits inside the tree and points at a directory outside it, so a removal that
  // descended through it would delete precious/file.
  ASSERT_EQ(symlink((dir + "/precious").c_str(), (dir + "/tree/a/link").c_str()), 0);
  ASSERT_FALSE(local::RemoveTree(dir + "/tree"));
  EXPECT_FALSE(std::filesystem::exists(dir + "/tree"));
  EXPECT_EQ(Read(dir + "/precious/file"), "keep");
  EXPECT_FALSE(local::RemoveTree(dir + "/tree")) << "a missing tree is no error";
}

}  // namespace

namespace {

// Runs body in a child process with a mount namespace of its own (the mounts it makes vanish
// with it); answers what body answers, empty when everything held, or why it could not run.
std::string InMountNamespace(const std::function<std::string()>& body, bool& skipped) {
  // Carries the child's verdict to the parent, since a gtest failure recorded in the child would
  // be lost with that process.
  int out[2];
  if (pipe(out) != 0) return "pipe failed";
  pid_t child = fork();
  if (child == 0) {
    close(out[0]);
    std::string said;
    // A new namespace starts as a copy whose mounts may still propagate to the original; making
    // the whole tree private keeps the mounts of body out of the parent's view.
    if (unshare(CLONE_NEWNS) != 0 || mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
      said = "SKIP: no mount namespace here: " + std::string(strerror(errno));
    else
      said = body();
    (void)!write(out[1], said.data(), said.size());
    // Leaves without running exit handlers or flushing stdio buffers copied from the parent, and
    // without returning into the test runner a second time.
    _exit(0);
  }
  // Must come before the read loop: while the parent holds a write end itself, read would never
  // report the end of the data.
  close(out[1]);
  std::string said;
  char buffer[512];
  // Drained before waitpid, because a child with more to say than the pipe holds would block in
  // write while the parent waited for it.
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) said.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  int status = 0;
  waitpid(child, &status, 0);
  skipped = said.rfind("SKIP: ", 0) == 0;
  // A child killed by a signal may have written nothing, and an empty answer would otherwise pass
  // for success.
  if (!WIFEXITED(status)) return "the child died";
  return said;
}

}  // namespace

// Mount points in a tree, of another device or bind mounts of the same one (of a directory and
// of a file), are found, and a teardown keeps them with what is in them and their parents.
TEST_F(RemoveTree, KeepsMountPointsAndWhatIsInThem) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting needs root";
  bool skipped = false;
  // The body reports by returning text instead of using gtest assertions: empty for success, a
  // SKIP: prefix when mounting is refused, anything else a failure.
  std::string failed = InMountNamespace(
      [&]() -> std::string {
        const std::string tree = dir + "/tree";
        std::filesystem::create_directories(tree + "/mnt");
        std::filesystem::create_directories(tree + "/sub/bind");
        std::filesystem::create_directories(tree + "/plain");
        std::filesystem::create_directories(dir + "/outside");
        { std::ofstream(dir + "/outside/precious") << "keep"; }
        { std::ofstream(tree + "/sub/file.bind") << ""; }
        { std::ofstream(tree + "/plain/f") << "x"; }
        if (symlink((dir + "/outside").c_str(), (tree + "/link").c_str()) != 0) return "symlink failed";
        // The tmpfs has a device number of its own, while the two bind mounts share the device of
        // the tree, so comparing device numbers alone would miss them.
        if (mount("scratch", (tree + "/mnt").c_str(), "tmpfs", 0, nullptr) != 0 ||
            mount((dir + "/outside").c_str(), (tree + "/sub/bind").c_str(), nullptr, MS_BIND, nullptr) != 0 ||
            mount((dir + "/outside/precious").c_str(), (tree + "/sub/file.bind").c_str(), nullptr, MS_BIND, nullptr) !=
                0)
          return "SKIP: cannot mount here: " + std::string(strerror(errno));
        { std::ofstream(tree + "/mnt/kept") << "kept"; }
        // Entries looked up by name in their parent directory, with the expected answer; a link to
        // a directory, plain entries and a missing name must not count as mount points.
        struct {
          std::string dir, name;
          bool mounted;
        } cases[] = {{tree, "mnt", true},     {tree + "/sub", "bind", true}, {tree + "/sub", "file.bind", true},
                     {tree, "plain", false},  {tree, "link", false},         {tree + "/plain", "f", false},
                     {tree, "missing", false}};
        for (const auto& c : cases) {
          int fd = open(c.dir.c_str(), O_RDONLY | O_DIRECTORY);
          bool mounted = local::IsMountPointAt(fd, c.name);
          // The fallback of kernels without the mount-root attribute tells a bind mount too.
          bool otherMount = local::MountIdAt(fd, c.name) != local::MountIdAt(fd, ".");
          close(fd);
          if (mounted != c.mounted) return c.dir + "/" + c.name + ": mount point " + (mounted ? "found" : "missed");
          // A missing entry has no mount of its own to compare, so only the first check applies to
          // it.
          if (c.name != "missing" && otherMount != c.mounted) return c.dir + "/" + c.name + ": mount id wrong";
        }
        bool kept = false;
        // Keeping a mount point is not an error: the call succeeds and reports through kept that
        // something remains.
        if (driverbottom::Error err = local::RemoveTree(tree, &kept)) return err.Text();
        if (!kept) return "kept was not set";
        if (std::filesystem::exists(tree + "/plain") || std::filesystem::exists(tree + "/link"))
          return "the rest was not removed";
        if (Read(tree + "/mnt/kept") != "kept" || Read(dir + "/outside/precious") != "keep")
          return "a file under a mount point was removed";
        if (!std::filesystem::is_directory(tree + "/sub")) return "the parent of a mount point was removed";
        // Reset so that the next check sees what the second call sets, not the value left by the
        // first.
        kept = false;
        if (driverbottom::Error err = local::RemoveTree(tree + "/mnt", &kept)) return err.Text();
        if (!kept || Read(tree + "/mnt/kept") != "kept") return "a mount point at the root itself was entered";
        return "";
      },
      skipped);
  // Skipping happens here because GTEST_SKIP has to return from the test body in the parent;
  // failed then holds the reason.
  if (skipped) GTEST_SKIP() << failed;
  EXPECT_EQ(failed, "");
}
