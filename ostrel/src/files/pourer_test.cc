/*
 * The tests build real directory trees, pour them into destinations that log their calls, and
 * compare the whole log with the expected one, so order counts as much as content. Tests that
 * check complaints swap the log output for a collecting lambda before pouring and put the previous
 * one back afterwards. The missed and changed counters belong to the process, so tests read them
 * first and compare the difference. The lexical path functions are checked here as well.
 */
#include "files/pourer.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>

#include "files/testfakes.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/files.h"

namespace files {
namespace {

// A fresh directory under the temporary directory, filled by the test.
class TempTree {
 public:
  // mkdtemp overwrites the six X characters inside pattern and creates the directory, so it needs
  // a writable buffer. Cleaning the result makes root comparable with the cleaned paths that the
  // pourer reports.
  TempTree() {
    std::string pattern = ::testing::TempDir() + "pourerXXXXXX";
    root = utils::CleanPath(mkdtemp(pattern.data()));
  }
  // The stream is a temporary: it is flushed and closed at the end of the statement, before
  // anything can pour the file. Parent directories must have been made first.
  void File(const std::string& name, const std::string& content) { std::ofstream(root + "/" + name) << content; }
  void Dir(const std::string& name) { ::mkdir((root + "/" + name).c_str(), 0755); }
  // The target is stored as given and need not exist; a relative one is looked up from the link's
  // own directory.
  void Link(const std::string& name, const std::string& to) {
    ASSERT_EQ(::symlink(to.c_str(), (root + "/" + name).c_str()), 0);
  }
  std::string root;
};

// The count includes "." and ".." and the descriptor that opendir itself uses. That surplus is the
// same in each call, so results are only good for comparing with one another.
int OpenDescriptors() {
  int count = 0;
  DIR* dir = ::opendir("/proc/self/fd");
  while (::readdir(dir) != nullptr) count++;
  ::closedir(dir);
  return count;
}

TEST(CleanPath, Lexical) {
  // For "a/b/../../c" the first ".." removes b and the second removes a, which leaves "c".
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "."},         {"/", "/"},      {"/a/", "/a"},     {"//a//b", "/a/b"},   {"/a/./b", "/a/b"},
      {"/a/../b", "/b"}, {"/../a", "/a"}, {"a/../..", ".."}, {"a/b/../../c", "c"}, {"./", "."},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(utils::CleanPath(in), want) << in;
  EXPECT_EQ(utils::JoinPath("/a/", "x"), "/a/x");
  EXPECT_EQ(utils::JoinPath("/a", ""), "/a");
  // The name may climb out of the directory: "/a/../b" is cleaned to "/b".
  EXPECT_EQ(utils::JoinPath("/a", "../b"), "/b");
}

TEST(NewDirectoryPourer, RefusesWhatIsNotAnExistingAbsoluteDirectory) {
  TempTree tree;
  tree.File("plain", "x");
  EXPECT_EQ(NewDirectoryPourer("").error.Text(), "not an absolute path");
  EXPECT_EQ(NewDirectoryPourer("rel/dir").error.Text(), "not an absolute path");
  EXPECT_EQ(NewDirectoryPourer(tree.root + "/plain").error.Text(), tree.root + "/plain not a directory");
  // Only the path is looked for, because the reason in the message is the system's own text.
  std::string missing = NewDirectoryPourer(tree.root + "/missing").error.Text();
  EXPECT_NE(missing.find(tree.root + "/missing"), std::string::npos) << missing;
}

TEST(NewDirectoryPourer, KeepsThePathAsGivenAndJoinsCleanly) {
  TempTree tree;
  tree.Dir("x");
  tree.Dir("y");
  PourerResult base = NewDirectoryPourer(tree.root + "/");
  ASSERT_FALSE(base.error);
  // The trailing slash survives in Path, but joining cleans it away, so the sub-directories below
  // have no doubled separator.
  EXPECT_EQ(base.pourer->Path, tree.root + "/");
  EXPECT_EQ(base.pourer->Relative("x").pourer->Path, tree.root + "/x");
  EXPECT_EQ(base.pourer->Relative("").pourer->Path, tree.root);
  EXPECT_EQ(base.pourer->Relative("x/../y").pourer->Path, tree.root + "/y");
  // Relative checks the joined path on disk, so a missing directory is an error and not a pourer
  // that fails later.
  EXPECT_TRUE(base.pourer->Relative("none").error);
}

TEST(PourAll, WalksInByteOrderWithDirectoriesAtTheirPlaceAndLinksAsFiles) {
  // The link targets live in a second tree, so the walk can reach them only through the links.
  TempTree outside;
  outside.File("target", "linked file");
  outside.Dir("linkeddir");
  outside.File("linkeddir/inner", "never read");

  TempTree tree;
  // In byte order "B" (0x42) comes before "a" (0x61) and "b" (0x62); an order that ignores case
  // would put "a" first and fail.
  tree.File("b", "bee");
  tree.File("B", "big bee");
  tree.Dir("a");
  tree.File("a/z", "zed");
  tree.Dir("a/deep");
  tree.File("a/deep/f", "deep file");
  tree.Dir("empty");
  tree.Link("c-dir", outside.root + "/linkeddir");
  tree.Link("c-file", outside.root + "/target");
  tree.Link("gone", outside.root + "/nothing-here");

  std::vector<std::string> logged;
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged.emplace_back(line); });
  std::vector<std::string> log;
  fakes::RecordingDest dest(&log);
  std::vector<int> descriptors;
  // The hook runs inside PourInto, while the source is still open, so a descriptor left over from
  // an earlier file or directory would raise the count.
  dest.onPour = [&] { descriptors.push_back(OpenDescriptors()); };
  NewDirectoryPourer(tree.root).pourer->PourAll(&dest);
  utils::SetLogOutput(previous);

  // The link to a directory can be opened, but reading it fails, and the destination records that
  // error as the content. The link to nothing has no line here: it shows up only in the log
  // output.
  const std::vector<std::string> want = {
      "pour B = big bee",
      "relative a",
      "relative a/deep",
      "pour a/deep/f = deep file",
      "pour a/z = zed",
      "pour b = bee",
      "pour c-dir = error: read " + tree.root + "/c-dir: Is a directory",
      "pour c-file = linked file",
      "relative empty",
  };
  EXPECT_EQ(log, want);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("could not open " + tree.root + "/gone\n"), std::string::npos) << logged[0];
  // Every file was handed over with the same number of descriptors open: one source at a time.
  for (int open : descriptors) EXPECT_EQ(open, descriptors[0]);
}

TEST(PourAll, EmptyDirectoryMakesNoCall) {
  TempTree tree;
  std::vector<std::string> log;
  fakes::RecordingDest dest(&log);
  NewDirectoryPourer(tree.root).pourer->PourAll(&dest);
  EXPECT_TRUE(log.empty());
}

TEST(PourAll, NamedPipeWithoutWriterDoesNotHang) {
  TempTree tree;
  // A blocking open for reading would wait here for a writer. The non-blocking one succeeds at
  // once, and the first read reports the end, hence the empty content.
  ASSERT_EQ(::mkfifo((tree.root + "/pipe").c_str(), 0644), 0);
  std::vector<std::string> log;
  fakes::RecordingDest dest(&log);
  NewDirectoryPourer(tree.root).pourer->PourAll(&dest);
  EXPECT_EQ(log, std::vector<std::string>{"pour pipe = "});
}

// A recording destination that also notes what the source tells about each file and when
// each directory is finished.
class NotingDest : public corebottom::FileDest, public corebottom::FinishedDest {
 public:
  NotingDest(std::vector<std::string>* log, std::string prefix) : log_(log), prefix_(std::move(prefix)) {}
  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    // Reader and SourceFile are separate bases of the object handed over, so the cast goes across
    // through its dynamic type.
    auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
    ASSERT_NE(source, nullptr);
    const struct stat& st = source->SourceStatus();
    int flags = ::fcntl(source->Descriptor(), F_GETFL);
    EXPECT_TRUE(flags & O_NONBLOCK) << name << " is read without blocking";
    // The line is made from the status and the path alone. The content is not read, so the pipe
    // appears with size 0 and whatever follows the last slash of its path.
    log_->push_back("pour " + prefix_ + name + (S_ISREG(st.st_mode) ? " file " : " other ") +
                    std::to_string(st.st_size) + " " + source->SourcePath().substr(source->SourcePath().rfind('/') + 1));
  }
  corebottom::RelativeResult Relative(const std::string& name) override {
    return {driverbottom::New<NotingDest>(log_, prefix_ + name + "/"), driverbottom::Error()};
  }
  void Finished() override { log_->push_back("finished " + prefix_); }

 private:
  std::vector<std::string>* log_;
  std::string prefix_;
};

TEST(PourAll, TellsWhatItKnowsOfEachFileAndWhenEachDirectoryIsDone) {
  TempTree tree;
  tree.Dir("d");
  tree.File("d/f", "four");
  tree.File("z", "");
  ASSERT_EQ(::mkfifo((tree.root + "/pipe").c_str(), 0644), 0);
  std::vector<std::string> log;
  NotingDest dest(&log, "");
  NewDirectoryPourer(tree.root).pourer->PourAll(&dest);
  // The walk leaves d before it takes up "pipe", so "finished d/" stands between them. The root
  // has an empty prefix, which is why its line ends in a space.
  const std::vector<std::string> want = {
      "pour d/f file 4 f", "finished d/",  // a directory is finished before the next entry
      "pour pipe other 0 pipe",            // never read blocking
      "pour z file 0 z",   "finished ",
  };
  EXPECT_EQ(log, want);
}

TEST(PourOut, AVanishedFileIsMissedWithTheReasonALinkToNothingIsNot) {
  TempTree tree;
  tree.Link("dangling", "nowhere");
  std::vector<std::string> logged;
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged.emplace_back(line); });
  std::vector<std::string> log;
  fakes::RecordingDest dest(&log);
  DirectoryPourer* pourer = NewDirectoryPourer(tree.root).pourer;
  // Other tests in the same process may already have raised the counter.
  const size_t before = MissedFiles();
  pourer->PourOut("dangling", &dest);
  EXPECT_EQ(MissedFiles(), before);
  // Both names fail to open with the same error. What tells them apart is that lstat still finds
  // the link "dangling" but nothing called "vanished", so only the second counts as missed.
  pourer->PourOut("vanished", &dest);
  EXPECT_EQ(MissedFiles(), before + 1);
  utils::SetLogOutput(previous);
  EXPECT_TRUE(log.empty());
  ASSERT_EQ(logged.size(), 2u);
  // The newline right after the path shows that no reason was added.
  EXPECT_NE(logged[0].find("could not open " + tree.root + "/dangling\n"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("could not open " + tree.root + "/vanished: No such file or directory\n"),
            std::string::npos)
      << logged[1];
}

// A destination that finds every file poured into it changed while it read it.
class changingDest : public corebottom::FileDest {
 public:
  // The content is left unread: the call alone has to produce the log line and the count.
  void PourInto(const std::string&, corebottom::Reader* reader) override {
    auto* trouble = dynamic_cast<corebottom::SourceTrouble*>(reader);
    ASSERT_NE(trouble, nullptr) << "the reader offers SourceTrouble";
    trouble->ChangedWhileRead();
  }
  corebottom::RelativeResult Relative(const std::string&) override { return {}; }
};

TEST(PourOut, AFileThatChangedWhileItWasReadIsLoggedAndCountedApart) {
  TempTree tree;
  tree.File("moving", "content");
  std::vector<std::string> logged;
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged.emplace_back(line); });
  changingDest dest;
  const size_t missed = MissedFiles(), changed = ChangedFiles();
  NewDirectoryPourer(tree.root).pourer->PourOut("moving", &dest);
  utils::SetLogOutput(previous);
  EXPECT_EQ(ChangedFiles(), changed + 1);
  EXPECT_EQ(MissedFiles(), missed);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("could not copy " + tree.root + "/moving: it changed while it was read\n"),
            std::string::npos)
      << logged[0];
}

TEST(PourAll, StopsWhenTheDestinationCannotNest) {
  TempTree tree;
  tree.Dir("sub");
  std::vector<std::string> log;
  fakes::RecordingDest dest(&log);
  dest.failRelative = "sub";
  // With the catcher in place a stop arrives as a Stopped exception, so the test can look at its
  // message and status.
  testhelpers::StopCatcher catcher;
  try {
    NewDirectoryPourer(tree.root).pourer->PourAll(&dest);
    FAIL() << "did not stop";
  } catch (const utils::Stopped& stop) {
    // The text comes from RecordingDest::Relative and has to pass through the walk unchanged.
    EXPECT_EQ(stop.message, "no room for sub");
    EXPECT_EQ(stop.status, 2);
  }
}

TEST(PourOut, HandsOverTheBareName) {
  TempTree tree;
  tree.Dir("sub");
  tree.File("sub/f", "content");
  std::vector<std::string> log;
  fakes::RecordingDest dest(&log);
  // The directory is in the pourer's Path, so the destination sees "f" and not "sub/f".
  NewDirectoryPourer(tree.root).pourer->Relative("sub").pourer->PourOut("f", &dest);
  EXPECT_EQ(log, std::vector<std::string>{"pour f = content"});
}

TEST(HideWorkingDirectory, ReplacesEveryOccurrence) {
  char buffer[4096];
  std::string cwd = getcwd(buffer, sizeof buffer);
  // Two occurrences, one of them at the very end, check that the search goes on after a
  // replacement and that an empty rest is no problem.
  EXPECT_EQ(utils::HideWorkingDirectory(cwd + "/x:" + cwd), "<HOME>/x:<HOME>");
  EXPECT_EQ(utils::HideWorkingDirectory("/elsewhere"), "/elsewhere");
}

}  // namespace
}  // namespace files
