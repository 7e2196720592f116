#include "pour/destination.h"
#include "pour/test_sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "files/pourer.h"
#include "fs/file_writer.h"
#include "fs/temporary_names.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/log.h"

namespace {

mode_t Bits(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(lstat(path.c_str(), &st), 0) << path;
  return st.st_mode & 07777;
}

mode_t CurrentUmask() {
  mode_t mask = umask(0);
  umask(mask);
  return mask;
}

using localtest::Read;
using localtest::Write;
using realSource = localtest::RealSource;

// A reader that, when first read, notes the temporary files present in dir and their modes.
class peekingReader : public corebottom::Reader {
 public:
  peekingReader(std::string dir, std::string text) : dir_(std::move(dir)), text_(std::move(text)) {}
  std::pair<size_t, driverbottom::Error> Read(char* buffer, size_t size) override {
    if (!peeked_) {
      peeked_ = true;
      for (const auto& entry : std::filesystem::directory_iterator(dir_))
        if (local::IsTemporaryName(entry.path().filename().string()))
          temporaries.push_back(Bits(entry.path().string()));
    }
    size_t n = std::min(size, text_.size() - at_);
    std::copy_n(text_.data() + at_, n, buffer);
    at_ += n;
    return {n, driverbottom::Error()};
  }
  std::vector<mode_t> temporaries;

 private:
  std::string dir_, text_;
  size_t at_ = 0;
  bool peeked_ = false;
};

class Destination : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/local_dest.XXXXXX";
    scratch = mkdtemp(pattern);
    root = scratch + "/dest";
    std::filesystem::create_directory(root);
    fd = open(root.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    previousLog = utils::SetLogOutput([this](std::string_view line) { logged += std::string(line); });
  }
  void TearDown() override {
    utils::SetLogOutput(previousLog);
    close(fd);
    std::filesystem::remove_all(scratch);
  }
  local::DirectoryDest* Dest(local::FileModePolicy policy = {}) {
    return driverbottom::New<local::DirectoryDest>(root, fd, &stats, policy);
  }
  void Pour(local::DirectoryDest* dest, const std::string& name, const std::string& source) {
    realSource reader(source);
    dest->PourInto(name, &reader);
  }

  std::string scratch, root, logged;
  int fd = -1;
  local::CopyStats stats;
  utils::LogOutput previousLog;
};

// While files are poured into sub, another process keeps exchanging sub with a link to a
// folder outside. Levels are held by descriptor, so every file lands inside the destination.
TEST_F(Destination, AnExchangedLevelNeverLeadsOutside) {
  const std::string outside = scratch + "/outside";
  std::filesystem::create_directory(outside);
  std::filesystem::create_directory(root + "/sub");
  ASSERT_EQ(symlink(outside.c_str(), (root + "/evil").c_str()), 0);
  std::atomic<bool> stop{false};
  std::atomic<int> exchanges{0};
  std::thread swapper([&] {
    while (!stop) {
      if (renameat2(AT_FDCWD, (root + "/sub").c_str(), AT_FDCWD, (root + "/evil").c_str(), RENAME_EXCHANGE) == 0)
        exchanges++;
    }
  });
  local::DirectoryDest* dest = Dest();
  // On a loaded or single-core machine the swapper may not run between two rounds, so the
  // rounds go on (yielding to it) until the race was met both ways, within a generous bound.
  int poured = 0, refused = 0;
  for (int round = 0; round < 30 || ((poured == 0 || refused == 0) && round < 100000); round++) {
    std::this_thread::yield();
    corebottom::RelativeResult sub = dest->Relative("sub");
    if (sub.error) {
      EXPECT_NE(sub.error.Text().find("is a symbolic link; refusing to follow it"), std::string::npos)
          << sub.error.Text();
      refused++;
      continue;
    }
    for (int i = 0; i < 50; i++) {
      peekingReader reader(root, "file " + std::to_string(poured));
      sub.dest->PourInto("f" + std::to_string(poured++), &reader);
    }
    dynamic_cast<corebottom::FinishedDest*>(sub.dest)->Finished();
  }
  stop = true;
  swapper.join();
  ASSERT_GT(exchanges, 100) << "the race did not run";
  ASSERT_GT(poured, 0);
  ASSERT_GT(refused, 0) << "no round met sub as a link";
  EXPECT_TRUE(std::filesystem::is_empty(outside)) << "files were written outside the destination";
  const std::string real = std::filesystem::is_symlink(root + "/sub") ? root + "/evil" : root + "/sub";
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(real), {}), poured);
  EXPECT_EQ(stats.written, poured);
}

TEST_F(Destination, TemporaryFilesArePrivateUntilComplete) {
  peekingReader reader(root, "secret\n");
  Dest()->PourInto("f", &reader);
  EXPECT_EQ(reader.temporaries, std::vector<mode_t>{0600});
  EXPECT_EQ(Bits(root + "/f"), 0666 & ~CurrentUmask());
  EXPECT_EQ(Read(root + "/f"), "secret\n");
}

TEST_F(Destination, NewFilesTakeTheSourceBitsAndReplacedFilesKeepTheirMode) {
  const std::string src = scratch + "/src";
  std::filesystem::create_directory(src);
  const std::vector<std::pair<const char*, mode_t>> sources = {{"secret", 0600}, {"script", 0755}, {"setuid", 04755}};
  for (const auto& [name, mode] : sources) {
    Write(src + "/" + name, name);
    ASSERT_EQ(chmod((src + "/" + name).c_str(), mode), 0);
  }
  local::DirectoryDest* dest = Dest();
  for (const auto& [name, mode] : sources) Pour(dest, name, src + "/" + name);
  EXPECT_EQ(Bits(root + "/secret"), 0600 & ~CurrentUmask());
  EXPECT_EQ(Bits(root + "/script"), 0755 & ~CurrentUmask());
  EXPECT_EQ(Bits(root + "/setuid"), 0755 & ~CurrentUmask()) << "set-id bits are never carried over";

  // An operator's chmod survives a change of content.
  ASSERT_EQ(chmod((root + "/script").c_str(), 0700), 0);
  Write(src + "/script", "new content");
  Pour(Dest(), "script", src + "/script");
  EXPECT_EQ(Read(root + "/script"), "new content");
  EXPECT_EQ(Bits(root + "/script"), 0700);
}

TEST_F(Destination, AReplacedFileKeepsItsOwner) {
  if (geteuid() != 0) GTEST_SKIP() << "giving a file to another user needs root";
  Write(root + "/owned", "old");
  ASSERT_EQ(chown((root + "/owned").c_str(), 1234, 2345), 0);
  Write(scratch + "/new", "new");
  Pour(Dest(), "owned", scratch + "/new");
  struct stat st {};
  ASSERT_EQ(stat((root + "/owned").c_str(), &st), 0);
  EXPECT_EQ(Read(root + "/owned"), "new");
  EXPECT_EQ(st.st_uid, 1234u);
  EXPECT_EQ(st.st_gid, 2345u);
}

TEST_F(Destination, AFixedFileModeAppliesToEveryFileItPours) {
  Write(scratch + "/a", "a");
  Write(root + "/same", "a");
  Write(root + "/changed", "old");
  ASSERT_EQ(chmod((root + "/same").c_str(), 0644), 0);
  local::DirectoryDest* dest = Dest({true, 0604});
  for (const char* name : {"new", "same", "changed"}) Pour(dest, name, scratch + "/a");
  for (const char* name : {"new", "same", "changed"}) EXPECT_EQ(Bits(root + "/" + name), 0604u) << name;
  EXPECT_EQ(stats.written, 2);
  EXPECT_EQ(stats.unchanged, 1);
  EXPECT_NE(logged.find("local: set the mode of " + root + "/same to 0604"), std::string::npos) << logged;
}

// What is not a regular file is skipped with a log line and never read; a file already at that
// name is left alone.
TEST_F(Destination, SkipsSourcesThatAreNotRegularFiles) {
  const std::string src = scratch + "/src";
  std::filesystem::create_directories(src + "/dir");
  ASSERT_EQ(mkfifo((src + "/pipe").c_str(), 0644), 0);
  int writer = open((src + "/pipe").c_str(), O_RDWR);  // a live writer: reading would block
  ASSERT_GE(writer, 0);
  Write(root + "/pipe", "kept");
  local::DirectoryDest* dest = Dest();
  Pour(dest, "pipe", src + "/pipe");
  Pour(dest, "dir", src + "/dir");
  Pour(dest, "null", "/dev/null");
  close(writer);
  EXPECT_EQ(Read(root + "/pipe"), "kept");
  EXPECT_FALSE(std::filesystem::exists(root + "/dir"));
  EXPECT_FALSE(std::filesystem::exists(root + "/null"));
  EXPECT_EQ(stats.written + stats.unchanged, 0);
  for (const std::string& line : {"local: skipped " + src + "/pipe: a named pipe",
                                  "local: skipped " + src + "/dir: a symbolic link to a directory",
                                  std::string("local: skipped /dev/null: a character device")})
    EXPECT_NE(logged.find(line), std::string::npos) << line << " in " << logged;
}

TEST_F(Destination, FinishingSyncsAndClosesWhatItOwns) {
  corebottom::RelativeResult sub = Dest()->Relative("made");
  ASSERT_FALSE(sub.error) << sub.error.Text();
  EXPECT_TRUE(std::filesystem::is_directory(root + "/made"));
  auto* finished = dynamic_cast<corebottom::FinishedDest*>(sub.dest);
  ASSERT_NE(finished, nullptr);
  finished->Finished();
  finished->Finished();  // a second call does nothing
  std::string message = testhelpers::StopMessage([&] {
    peekingReader reader(root, "late");
    sub.dest->PourInto("late", &reader);
  });
  EXPECT_EQ(message, "local: cannot write " + root + "/made/late: the directory was finished");
}

std::vector<std::string> Temporaries(const std::string& root) {
  std::vector<std::string> found;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root))
    if (local::IsTemporaryName(entry.path().filename().string()))
      found.push_back(entry.path().string() + " " + std::to_string(Bits(entry.path().string())));
  return found;
}

// Changed files wait, private under their temporary names, until the copy is over; then they
// are published together, in every way of making them durable.
TEST_F(Destination, StagedFilesArePublishedTogetherWhenTheCopyIsOver) {
  Write(scratch + "/exec", "#!/bin/sh\n");
  ASSERT_EQ(chmod((scratch + "/exec").c_str(), 0750), 0);
  for (local::Durability how : {local::Durability::Syncfs, local::Durability::Threads}) {
    std::filesystem::remove_all(root + "/sub");
    for (const char* name : {"a", "b", "exec"}) std::filesystem::remove(root + "/" + name);
    stats = {};
    local::PendingFiles pending(fd, &stats, how);
    auto* dest =
        driverbottom::New<local::DirectoryDest>(root, fd, &stats, local::FileModePolicy{}, &pending);
    Write(scratch + "/a", "a");
    Pour(dest, "a", scratch + "/a");
    Pour(dest, "exec", scratch + "/exec");
    corebottom::RelativeResult sub = dest->Relative("sub");
    ASSERT_FALSE(sub.error) << sub.error.Text();
    peekingReader b(root, "b");
    sub.dest->PourInto("b", &b);
    dynamic_cast<corebottom::FinishedDest*>(sub.dest)->Finished();
    EXPECT_FALSE(std::filesystem::exists(root + "/a"));
    EXPECT_FALSE(std::filesystem::exists(root + "/sub/b"));
    EXPECT_EQ(Temporaries(root).size(), 3u);
    for (const std::string& temp : Temporaries(root)) EXPECT_EQ(temp.substr(temp.size() - 4), " 384") << "0600";
    EXPECT_EQ(stats.written, 0) << "counted once published";

    dest->Finished();
    EXPECT_TRUE(Temporaries(root).empty());
    EXPECT_EQ(Read(root + "/a"), "a");
    EXPECT_EQ(Read(root + "/sub/b"), "b");
    EXPECT_EQ(Bits(root + "/exec"), 0750 & ~CurrentUmask());
    EXPECT_EQ(stats.written, 3);
    EXPECT_EQ(stats.bytes, 1u + 10u + 1u);
  }
}

TEST_F(Destination, StagedFilesOfACopyThatNeverEndsAreRemoved) {
  local::PendingFiles pending(fd, &stats, local::Durability::Syncfs);
  auto* dest =
      driverbottom::New<local::DirectoryDest>(root, fd, &stats, local::FileModePolicy{}, &pending);
  Write(scratch + "/a", "a");
  Pour(dest, "a", scratch + "/a");
  ASSERT_EQ(Temporaries(root).size(), 1u);
  pending.Discard();
  EXPECT_TRUE(std::filesystem::is_empty(root));
  EXPECT_EQ(stats.written, 0);
}

// Every regular file and directory under root with its inode and modification time.
std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    all[entry.path().string()] = std::to_string(st.st_ino) + "/" + std::to_string(st.st_mtim.tv_sec) + "." +
                                 std::to_string(st.st_mtim.tv_nsec) + "/" + std::to_string(st.st_mode);
  }
  return all;
}

// The plan, then the copy itself, by the same walk: the plan names exactly the files and
// directories the copy then makes or changes, and nothing changed while planning.
TEST_F(Destination, APlanGivesExactlyWhatTheCopyThenDoes) {
  const std::string src = scratch + "/src";
  std::filesystem::create_directories(src + "/keep");
  std::filesystem::create_directories(src + "/new/deeper");
  Write(src + "/same", "same");
  Write(src + "/changed", "new content");
  Write(src + "/added", "added");
  Write(src + "/keep/inner", "inner");
  Write(src + "/new/deeper/f", "deep");
  ASSERT_EQ(mkfifo((src + "/pipe").c_str(), 0644), 0);
  Write(root + "/same", "same");
  ASSERT_EQ(chmod((root + "/same").c_str(), 0600), 0);
  Write(root + "/changed", "old content");
  std::filesystem::create_directory(root + "/keep");
  Write(root + "/keep/inner", "inner");
  Write(root + "/keep/.morvel-abcdefabcdef.tmp", "junk");
  ASSERT_EQ(symlink("../same", (root + "/keep/.morvel-linklinklink.tmp").c_str()), 0);  // a link's leftover
  const local::FileModePolicy policy{true, 0640};

  const auto before = Snapshot(root);
  local::CopyPlan plan;
  files::NewDirectoryPourer(src).pourer->PourAll(local::PlanCopyInto(root, &plan, policy));
  EXPECT_EQ(Snapshot(root), before) << "planning changed the destination";
  EXPECT_TRUE(logged.empty()) << logged;
  EXPECT_EQ(plan.written, (std::vector<std::string>{root + "/added", root + "/changed", root + "/new/deeper/f"}));
  EXPECT_EQ(plan.created, (std::vector<std::string>{root + "/new", root + "/new/deeper"}));
  EXPECT_EQ(plan.modesSet, (std::vector<std::string>{root + "/keep/inner", root + "/same"}));
  EXPECT_EQ(plan.skipped, (std::vector<std::string>{src + "/pipe"}));
  std::vector<std::string> leftovers = plan.leftovers;
  std::sort(leftovers.begin(), leftovers.end());
  EXPECT_EQ(leftovers, (std::vector<std::string>{root + "/keep/.morvel-abcdefabcdef.tmp",
                                                 root + "/keep/.morvel-linklinklink.tmp"}));
  EXPECT_EQ(plan.unchanged, 2);
  EXPECT_EQ(plan.bytes, 20u);
  EXPECT_EQ(plan.stop, "");

  files::NewDirectoryPourer(src).pourer->PourAll(Dest(policy));
  const auto after = Snapshot(root);
  std::vector<std::string> changed;
  for (const auto& [path, state] : after)
    if (before.count(path) == 0 || before.at(path) != state) changed.push_back(path);
  std::vector<std::string> planned = plan.written;
  planned.insert(planned.end(), plan.created.begin(), plan.created.end());
  planned.insert(planned.end(), plan.modesSet.begin(), plan.modesSet.end());
  planned.push_back(root + "/keep");  // its leftover was removed
  std::sort(planned.begin(), planned.end());
  EXPECT_EQ(changed, planned);
  EXPECT_EQ(stats.written, 3);
  EXPECT_EQ(stats.unchanged, 2);
  EXPECT_EQ(stats.bytes, plan.bytes);
  EXPECT_FALSE(std::filesystem::exists(root + "/keep/.morvel-abcdefabcdef.tmp"));
}

TEST_F(Destination, APlanIntoAMissingDirectoryCreatesEverythingAndStopsWhereTheCopyWould) {
  const std::string src = scratch + "/src";
  std::filesystem::create_directories(src + "/a");
  Write(src + "/a/f", "f");
  Write(src + "/b", "bb");
  local::CopyPlan missing;
  files::NewDirectoryPourer(src).pourer->PourAll(local::PlanCopyInto(scratch + "/none", &missing));
  EXPECT_EQ(missing.created, (std::vector<std::string>{scratch + "/none", scratch + "/none/a"}));
  EXPECT_EQ(missing.written, (std::vector<std::string>{scratch + "/none/a/f", scratch + "/none/b"}));
  EXPECT_EQ(missing.bytes, 3u);
  EXPECT_FALSE(std::filesystem::exists(scratch + "/none"));

  ASSERT_EQ(symlink("/", (root + "/a").c_str()), 0);
  local::CopyPlan blocked;
  files::NewDirectoryPourer(src).pourer->PourAll(local::PlanCopyInto(root, &blocked));
  EXPECT_EQ(blocked.stop, "local: " + root + "/a is a symbolic link; refusing to follow it");
  EXPECT_TRUE(blocked.written.empty()) << "nothing after the stop";
  std::string message = testhelpers::StopMessage([&] { files::NewDirectoryPourer(src).pourer->PourAll(Dest()); });
  EXPECT_EQ(message, blocked.stop) << "the copy stops with the same error";
}

}  // namespace

namespace {

// Sets an environment variable for the life of the object.
class scopedEnv {
 public:
  scopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* was = getenv(name)) previous_ = was, had_ = true;
    setenv(name, value, 1);
  }
  ~scopedEnv() { had_ ? (void)setenv(name_, previous_.c_str(), 1) : (void)unsetenv(name_); }

 private:
  const char* name_;
  std::string previous_;
  bool had_ = false;
};

// Every entry under root (relative; temporary files by that name) with its type, bits and
// content.
std::map<std::string, std::string> Contents(const std::string& root) {
  std::map<std::string, std::string> all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    std::string what = std::to_string(st.st_mode);
    if (S_ISREG(st.st_mode)) what += " " + Read(entry.path().string());
    const std::string name = entry.path().filename().string();
    all[entry.path().parent_path().string().substr(root.size()) + "/" +
        (local::IsTemporaryName(name) ? "(temporary)" : name)] = what;
  }
  return all;
}

// Every entry under root with its inode, access and modification times.
std::string Times(const std::string& root) {
  std::string all;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    struct stat st {};
    lstat(entry.path().c_str(), &st);
    all += entry.path().string() + " " + std::to_string(st.st_ino) + " " + std::to_string(st.st_atim.tv_nsec) + " " +
           std::to_string(st.st_mtim.tv_nsec) + "\n";
  }
  return all;
}

// A source tree with a bit of everything a copy meets, and a destination that already holds
// part of it: unchanged files (some with other bits than the copy's fixed ones), files changed
// in place or in size, new files, large files (compared mapped), a named pipe and a link to
// nothing (skipped), an existing sub-directory with a leftover temporary file, new ones.
void MixedTree(const std::string& src, const std::string& dest) {
  std::filesystem::create_directories(src + "/keep/deeper");
  std::filesystem::create_directories(src + "/new/deeper");
  std::filesystem::create_directories(dest + "/keep/deeper");
  const std::string big(3 << 20, 'x');
  for (int i = 0; i < 40; i++) {
    for (const std::string dir : {"", "/keep", "/keep/deeper", "/new", "/new/deeper"}) {
      const std::string name = dir + "/f" + std::to_string(i);
      Write(src + name, "content " + std::to_string(i));
      if (dir.rfind("/new", 0) == 0) continue;
      if (i % 4 == 0) Write(dest + name, "content " + std::to_string(i));  // unchanged
      if (i % 4 == 1) Write(dest + name, "Content " + std::to_string(i));  // same size, changed
      if (i % 4 == 2) Write(dest + name, "longer content " + std::to_string(i));
      if (i % 8 == 0) chmod((dest + name).c_str(), 0600);
    }
  }
  Write(src + "/big-same", big);
  Write(dest + "/big-same", big);
  Write(src + "/keep/big-changed", big);
  Write(dest + "/keep/big-changed", big.substr(1) + "y");
  ASSERT_EQ(mkfifo((src + "/keep/pipe").c_str(), 0644), 0);
  ASSERT_EQ(symlink("nowhere", (src + "/keep/dangling").c_str()), 0);
  Write(dest + "/keep/.morvel-abcdefabcdef.tmp", "junk");
}

// The log of a run without its time stamps, the source's path written SRC, the destination's DEST.
std::string Lines(const std::string& logged, const std::string& src, const std::string& dest) {
  std::stringstream in(logged);
  std::string all;
  for (std::string line; std::getline(in, line);) {
    line = line.substr(std::min<size_t>(20, line.size()));
    for (size_t at; (at = line.find(dest)) != std::string::npos;) line.replace(at, dest.size(), "DEST");
    for (size_t at; (at = line.find(src)) != std::string::npos;) line.replace(at, src.size(), "SRC");
    all += line + "\n";
  }
  return all;
}

}  // namespace

class ComparePoolCopy : public Destination {
 protected:
  // Logs the summary of the copy before (when the next one begins), so that a run's lines are
  // all its own.
  void EndCopies() {
    const std::string none = scratch + "/none";
    std::filesystem::create_directories(none);
    dynamic_cast<corebottom::FinishedDest*>(local::BeginCopyInto(none))->Finished();
  }
  // Pours src into dest as files.copy does, and answers the lines logged, up to the summary.
  std::string Copy(const std::string& src, const std::string& dest, local::FileModePolicy policy = {}) {
    EndCopies();
    logged.clear();
    corebottom::FileDest* into = local::BeginCopyInto(dest, policy);
    files::NewDirectoryPourer(src).pourer->PourAll(into);
    dynamic_cast<corebottom::FinishedDest*>(into)->Finished();
    EndCopies();
    return Lines(logged, src, dest);
  }
};

// The same copies, each file handled on the spot and by the pool, in every way of making files
// durable: the same lines in the same order, the same counts, the same files; and a second,
// unchanged copy by the pool writes nothing and reads nothing's access time.
TEST_F(ComparePoolCopy, LogsCountsAndWritesExactlyAsOnTheSpot) {
  for (const char* durability : {"syncfs", "each"}) {
    scopedEnv sync("MORVEL_LOCAL_SYNC", durability);
    const std::string base = scratch + "/" + durability;
    std::map<std::string, std::string> lines, results;
    for (const char* compare : {"serial", "4"}) {
      scopedEnv pool("MORVEL_LOCAL_COMPARE", compare);
      const std::string src = base + "-src-" + compare, dest = base + "-dest-" + compare;
      MixedTree(src, dest);
      lines[compare] = Copy(src, dest, {true, 0644});
      for (const char* f : {"/f1", "/keep/f5"}) Write(src + f, "changed");
      lines[compare] += Copy(src, dest, {true, 0640});
      results[compare] = testing::PrintToString(Contents(dest));

      const std::string before = Times(dest);
      std::string again = Copy(src, dest, {true, 0640});
      EXPECT_EQ(Times(dest), before) << compare << ": an unchanged copy changed something";
      EXPECT_NE(again.find("local: copied into DEST: 0 written, 202 unchanged, 0 bytes"), std::string::npos) << again;
    }
    EXPECT_EQ(lines["4"], lines["serial"]) << durability;
    EXPECT_EQ(results["4"], results["serial"]) << durability;
    // What the comparison is about: the run did all of it.
    for (const std::string& line : std::vector<std::string>{
             "local: set the mode of DEST/f0 to 0644", "local: skipped SRC/keep/pipe: a named pipe",
             "could not open SRC/keep/dangling",
          "local: removed DEST/keep/.morvel-abcdefabcdef.tmp, left behind by an interrupted run",
          "local: copied into DEST: 171 written, 31 unchanged, 3147387 bytes"})
      EXPECT_NE(lines["4"].find(line), std::string::npos) << line << " in\n" << lines["4"];
  }
}

// A copy that meets an error stops with the first one in walk order, whatever the pool has done
// with the files after it by then: none of them is published, changed or counted, and nothing
// of theirs is left behind.
TEST_F(ComparePoolCopy, TheFirstErrorInWalkOrderStopsAndNothingAfterItHappens) {
  for (const char* durability : {"syncfs", "each"}) {
    scopedEnv sync("MORVEL_LOCAL_SYNC", durability);
    std::map<std::string, std::string> outcomes;
    for (const char* compare : {"serial", "4"}) {
      scopedEnv pool("MORVEL_LOCAL_COMPARE", compare);
      const std::string src = scratch + "/" + durability + "-src-" + compare;
      const std::string dest = scratch + "/" + durability + "-dest-" + compare;
      std::filesystem::create_directories(src + "/later");
      std::filesystem::create_directories(dest + "/later");
      for (const char* name : {"a", "b", "c", "d", "e", "later/f", "later/g"}) Write(src + "/" + name, "new");
      for (const char* name : {"c", "later/g"}) Write(dest + "/" + name, "new");
      for (const char* name : {"c", "later/g"}) chmod((dest + "/" + name).c_str(), 0600);
      for (const char* name : {"a", "d"}) Write(dest + "/" + name, "old");
      std::filesystem::create_directories(dest + "/b/in-the-way");
      std::filesystem::create_directories(dest + "/e/in-the-way-too");
      for (int i = 0; i < 50; i++) Write(src + "/later/h" + std::to_string(i), "h");

      EndCopies();
      logged.clear();
      std::string message = testhelpers::StopMessage([&] {
        corebottom::FileDest* into = local::BeginCopyInto(dest, {true, 0644});
        files::NewDirectoryPourer(src).pourer->PourAll(into);
        dynamic_cast<corebottom::FinishedDest*>(into)->Finished();
      });
      EXPECT_EQ(message, "local: cannot write " + dest + "/b: a directory is in the way") << compare;
      outcomes[compare] = Lines(logged, src, dest) + testing::PrintToString(Contents(dest));
      EXPECT_EQ(Read(dest + "/d"), "old") << compare;
      EXPECT_EQ(Bits(dest + "/c"), 0600u) << compare;
      EXPECT_EQ(Bits(dest + "/later/g"), 0600u) << compare;
      EXPECT_FALSE(std::filesystem::exists(dest + "/later/f")) << compare;
      EXPECT_EQ(Read(dest + "/a"), std::string(durability) == "each" ? "new" : "old") << compare;
      EXPECT_EQ(Temporaries(dest).size(), std::string(durability) == "each" ? 0u : 1u)
          << compare << ": only the file before the error is staged";
      EndCopies();  // publishes what the stopped copy staged, as the next copy would
      EXPECT_EQ(Read(dest + "/a"), "new") << compare;
      EXPECT_TRUE(Temporaries(dest).empty()) << compare;
    }
    EXPECT_EQ(outcomes["4"], outcomes["serial"]) << durability;
  }
}
