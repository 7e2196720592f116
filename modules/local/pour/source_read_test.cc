// How the local copy reads its sources: a file cut short or rewritten while it is read, sparse
// files, and what a replaced file keeps of the one before (its ACL and extended attributes).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fs/file_writer.h"
#include "morvel/utils/log.h"
#include "pour/destination.h"
#include "pour/test_sources.h"

namespace {

using localtest::Read;
using localtest::Write;
// A source file that counts the times a destination said it changed while it was read.
class openSource : public localtest::RealSource, public corebottom::SourceTrouble {
 public:
  using RealSource::RealSource;
  void ChangedWhileRead() override { changed++; }
  int changed = 0;
};

// Every name in dir.
std::vector<std::string> Names(const std::string& dir) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

class SourceRead : public testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/local_reads.XXXXXX";
    scratch = mkdtemp(pattern);
    src = scratch + "/src";
    dest = scratch + "/dest";
    std::filesystem::create_directory(src);
    std::filesystem::create_directory(dest);
    fd = open(dest.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    close(fd);
    std::filesystem::remove_all(scratch);
  }
  local::WriteResult WriteFrom(const std::string& source, const std::string& name) {
    openSource reader(source);
    return local::WriteFileAt(fd, dest, name, &reader);
  }

  std::string scratch, src, dest;
  int fd = -1;
};

// The source was 4 MB when it was opened (as the copy's status says) and is cut short, at a page
// boundary, before it is compared with a file of those 4 MB: it is read as it is now, never
// mapped beyond its end (a read there would end the process by SIGBUS).
TEST_F(SourceRead, AFileCutShortAfterItWasOpenedIsReadAsItIsNow) {
  const std::string big(4 << 20, 'a');
  Write(src + "/f", big);
  Write(dest + "/f", big);
  openSource reader(src + "/f");
  ASSERT_EQ(truncate((src + "/f").c_str(), 65536), 0);
  local::WriteResult result = local::WriteFileAt(fd, dest, "f", &reader);
  ASSERT_FALSE(result.error) << result.error.Text();
  EXPECT_TRUE(result.written);
  EXPECT_EQ(result.bytes, 65536u);
  EXPECT_TRUE(Read(dest + "/f") == big.substr(0, 65536));
}

// What the tests' hook does to a source between its reading and its second status: with
// every reading, or only the first; rewriting it with other bytes of the same size, or cutting
// it to half. Only the file with the inode changedIno is touched.
struct {
  std::atomic<ino_t> ino{0};
  std::atomic<bool> always{true};
  std::atomic<bool> cut{false};
  std::atomic<int> calls{0};
} change;

void ChangeSource(int fd, int attempt) {
  struct stat st {};
  if (fstat(fd, &st) != 0 || st.st_ino != change.ino || (!change.always && attempt > 0)) return;
  change.calls++;
  int out = open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(out, 0);
  if (change.cut) {
    ASSERT_EQ(ftruncate(out, st.st_size / 2), 0);
  } else {
    const std::string other(static_cast<size_t>(st.st_size), static_cast<char>('B' + attempt));
    ASSERT_EQ(pwrite(out, other.data(), other.size(), 0), st.st_size);
  }
  close(out);
}

class changedSource {
 public:
  changedSource(const std::string& path, bool always, bool cut) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    change.ino = st.st_ino;
    change.always = always;
    change.cut = cut;
    change.calls = 0;
    local::SetSourceReadHookForTesting(ChangeSource);
  }
  ~changedSource() { local::SetSourceReadHookForTesting(nullptr); }
};

// A file that changes with every reading is read three times, then left out: the file in place
// stays as it was, no temporary file stays, and it is no error. Whether it was compared first
// (the same size) or copied at once.
TEST_F(SourceRead, AFileThatChangesWithEveryReadingIsLeftOutAfterThree) {
  const size_t size = 1 << 20;
  for (const std::string& before : {std::string("before"), std::string(size, 'C')}) {
    Write(src + "/f", std::string(size, 'A'));
    Write(dest + "/f", before);
    changedSource changing(src + "/f", true, false);
    local::WriteResult result = WriteFrom(src + "/f", "f");
    EXPECT_FALSE(result.error) << result.error.Text();
    EXPECT_TRUE(result.changedWhileRead) << before.size();
    EXPECT_FALSE(result.written) << before.size();
    EXPECT_GE(change.calls, 3) << before.size();
    EXPECT_TRUE(Read(dest + "/f") == before) << before.size();
    EXPECT_EQ(Names(dest), std::vector<std::string>{"f"});
  }
}

// A file changed once while it is read is read again, and what is published is the version of
// that second reading, whole: rewritten in place, or cut short.
TEST_F(SourceRead, AFileChangedOnceIsReadAgainAndPublishedAsItIsNow) {
  const size_t size = 1 << 20;
  for (bool cut : {false, true}) {
    Write(src + "/f", std::string(size, 'A'));
    Write(dest + "/f", "before");
    changedSource changing(src + "/f", false, cut);
    local::WriteResult result = WriteFrom(src + "/f", "f");
    ASSERT_FALSE(result.error) << result.error.Text();
    EXPECT_TRUE(result.written) << cut;
    EXPECT_FALSE(result.changedWhileRead) << cut;
    EXPECT_EQ(change.calls, 1) << cut;
    const std::string want = cut ? std::string(size / 2, 'A') : std::string(size, 'B');
    EXPECT_EQ(result.bytes, want.size()) << cut;
    EXPECT_TRUE(Read(dest + "/f") == want) << cut;
  }
}

// Keeps rewriting a file in place, one letter all through, then another, by one write call
// each, until it is destroyed: between two writes the file is one version.
class rewriter {
 public:
  rewriter(const std::string& path, size_t size)
      : thread_([this, path, size] {
          int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
          std::string content(size, 'A');
          for (int round = 0; !stop_; round++) {
            std::fill(content.begin(), content.end(), round % 2 ? 'B' : 'A');
            (void)!pwrite(fd, content.data(), content.size(), 0);
            rounds_++;
          }
          close(fd);
        }) {
    while (rounds_ == 0) std::this_thread::yield();
  }
  ~rewriter() {
    stop_ = true;
    thread_.join();
  }

 private:
  std::atomic<bool> stop_{false};
  std::atomic<int> rounds_{0};
  std::thread thread_;
};

// With a real writer at work all the while: the file in place is left as it was (the source
// changed while it was read; so it should be, unless the writer was held up for long), or it is
// one whole version of the source, never a mix, whatever the timing.
TEST_F(SourceRead, AConcurrentWriterNeverGetsAMixPublished) {
  const size_t size = 4 << 20;
  const std::string a(size, 'A'), b(size, 'B');
  for (int round = 0; round < 4; round++) {
    Write(src + "/f", a);
    Write(dest + "/f", round % 2 ? std::string(size, 'C') : "before");
    const std::string before = Read(dest + "/f");
    local::WriteResult result;
    {
      rewriter writer(src + "/f", size);
      result = WriteFrom(src + "/f", "f");
    }
    ASSERT_FALSE(result.error) << result.error.Text();
    const std::string now = Read(dest + "/f");
    if (result.changedWhileRead) {
      EXPECT_TRUE(now == before) << round;
    } else {
      EXPECT_TRUE(result.written) << round;
      EXPECT_TRUE(now == a || now == b) << round << ": a mix of versions was published";
    }
    EXPECT_EQ(Names(dest), std::vector<std::string>{"f"});
  }
}

// A copy tells the source about a file that kept changing, and goes on with the rest: with each
// file on the spot, and by the pool of comparing threads.
TEST_F(SourceRead, ACopyCountsAFileThatKeptChangingAndGoesOn) {
  for (const char* compare : {"serial", "2"}) {
    setenv("MORVEL_LOCAL_COMPARE", compare, 1);
    const std::string into = dest + "/" + compare;
    std::filesystem::create_directory(into);
    Write(into + "/moving", "old");
    Write(into + "/still", "old");
    Write(src + "/moving", "new version");
    Write(src + "/still", "new");
    std::string logged;
    auto previous = utils::SetLogOutput([&](std::string_view line) { logged += std::string(line); });
    openSource moving(src + "/moving"), still(src + "/still");
    {
      changedSource changing(src + "/moving", true, false);
      corebottom::FileDest* copy = local::BeginCopyInto(into);
      copy->PourInto("moving", &moving);
      copy->PourInto("still", &still);
      dynamic_cast<corebottom::FinishedDest*>(copy)->Finished();
    }
    utils::SetLogOutput(previous);
    unsetenv("MORVEL_LOCAL_COMPARE");
    EXPECT_EQ(moving.changed, 1) << compare;
    EXPECT_EQ(still.changed, 0) << compare;
    EXPECT_EQ(Read(into + "/moving"), "old") << compare;
    EXPECT_EQ(Read(into + "/still"), "new") << compare;
    EXPECT_EQ(Names(into), (std::vector<std::string>{"moving", "still"})) << compare;
  }
}

// ---- Sparse files ---------------------------------------------------------------------------

// A file of size bytes holding data only at the given offsets (4 KB of the letter each).
struct layout {
  off_t size;
  std::vector<std::pair<off_t, char>> data;
};

void MakeSparse(const std::string& path, const layout& file) {
  int out = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(out, 0);
  for (const auto& [at, letter] : file.data) {
    const std::string block(4096, letter);
    ASSERT_EQ(pwrite(out, block.data(), block.size(), at), 4096);
  }
  ASSERT_EQ(ftruncate(out, file.size), 0);
  close(out);
}

off_t Allocated(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(stat(path.c_str(), &st), 0);
  return st.st_blocks * 512;
}

bool SameBytes(const std::string& a, const std::string& b) {
  int x = open(a.c_str(), O_RDONLY), y = open(b.c_str(), O_RDONLY);
  std::vector<char> one(1 << 20), two(1 << 20);
  bool same = true;
  for (;;) {
    ssize_t n = read(x, one.data(), one.size()), m = read(y, two.data(), two.size());
    if (n != m || std::memcmp(one.data(), two.data(), static_cast<size_t>(std::max<ssize_t>(n, 0))) != 0) same = false;
    if (n <= 0 || !same) break;
  }
  close(x);
  close(y);
  return same;
}

// Holes in the source stay holes; a file is left untouched only when the bytes are the same,
// whatever its holes (a block of zeros equals a hole), and rewritten when they differ, in a
// hole of either file too.
TEST_F(SourceRead, HolesStayHolesAndCountAsZeros) {
  const off_t mb = 1 << 20;
  const layout sparse{64 * mb, {{0, 'a'}, {20 * mb, 'b'}, {64 * mb - 4096, 'c'}}};
  struct {
    const char* what;
    layout before;  // the file in place; size 0: none
    bool written;
  } cases[] = {
      {"new", {0, {}}, true},
      {"the same holes", sparse, false},
      {"zeros where the source has a hole", {64 * mb, {{0, 'a'}, {20 * mb, 'b'}, {30 * mb, '\0'}, {64 * mb - 4096, 'c'}}}, false},
      {"data where the source has a hole", {64 * mb, {{0, 'a'}, {20 * mb, 'b'}, {30 * mb, 'x'}, {64 * mb - 4096, 'c'}}}, true},
      {"a hole where the source has data", {64 * mb, {{0, 'a'}, {64 * mb - 4096, 'c'}}}, true},
      {"other data in the same place", {64 * mb, {{0, 'a'}, {20 * mb, 'B'}, {64 * mb - 4096, 'c'}}}, true},
  };
  MakeSparse(src + "/f", sparse);
  if (Allocated(src + "/f") > 1 * mb) GTEST_SKIP() << "this file system keeps no holes";
  for (const auto& c : cases) {
    std::filesystem::remove(dest + "/f");
    if (c.before.size > 0) MakeSparse(dest + "/f", c.before);
    local::WriteResult result = WriteFrom(src + "/f", "f");
    ASSERT_FALSE(result.error) << c.what << ": " << result.error.Text();
    EXPECT_EQ(result.written, c.written) << c.what;
    EXPECT_EQ(result.bytes, static_cast<size_t>(sparse.size)) << c.what;
    EXPECT_TRUE(SameBytes(src + "/f", dest + "/f")) << c.what;
    if (c.written) {
      EXPECT_LE(Allocated(dest + "/f"), 256 << 10) << c.what << ": holes written as zeros";
    }
  }
}

// ---- What a replaced file keeps -------------------------------------------------------------

// An access ACL as the kernel stores it: the owner rw, the user nobody nothing, the group r, the
// mask r, the others nothing.
std::string DenyingAcl() {
  struct entry {
    uint16_t tag, perm;
    uint32_t id;
  };
  const entry entries[] = {{0x01, 6, ~0u}, {0x02, 0, 65534}, {0x04, 4, ~0u}, {0x10, 4, ~0u}, {0x20, 0, ~0u}};
  std::string acl(4, '\0');
  acl[0] = 2;  // version
  acl.append(reinterpret_cast<const char*>(entries), sizeof entries);
  return acl;
}

std::string Attribute(const std::string& path, const char* name) {
  char value[512];
  ssize_t n = lgetxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "(none: " + std::string(std::strerror(errno)) + ")" : std::string(value, static_cast<size_t>(n));
}

// The ACL and the user., security. and trusted. attributes of the file in place are the
// replacement's, exactly: one the old file did not have (an ACL inherited from the directory)
// goes.
TEST_F(SourceRead, AReplacedFileKeepsItsAclAndExtendedAttributes) {
  const std::string target = dest + "/f";
  Write(target, "old");
  chmod(target.c_str(), 0640);
  const std::string acl = DenyingAcl();
  if (setxattr(target.c_str(), "user.note", "kept", 4, 0) != 0)
    GTEST_SKIP() << "no user extended attributes on " << dest << ": " << std::strerror(errno);
  if (setxattr(target.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0)
    GTEST_SKIP() << "no POSIX ACLs on " << dest << ": " << std::strerror(errno);
  const bool root = geteuid() == 0;
  if (root) {
    ASSERT_EQ(setxattr(target.c_str(), "trusted.mark", "t", 1, 0), 0) << std::strerror(errno);
  }
  const std::string aclBefore = Attribute(target, "system.posix_acl_access");
  Write(src + "/f", "new content");
  local::WriteResult result = WriteFrom(src + "/f", "f");
  ASSERT_FALSE(result.error) << result.error.Text();
  ASSERT_TRUE(result.written);
  EXPECT_EQ(Read(target), "new content");
  EXPECT_EQ(Attribute(target, "user.note"), "kept");
  EXPECT_EQ(Attribute(target, "system.posix_acl_access"), aclBefore);
  if (root) {
    EXPECT_EQ(Attribute(target, "trusted.mark"), "t");
  }
  struct stat st {};
  ASSERT_EQ(stat(target.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);

  // The directory's default ACL gives every new file an ACL; a file that had none keeps none.
  std::string defaults = acl;
  ASSERT_EQ(setxattr(dest.c_str(), "system.posix_acl_default", defaults.data(), defaults.size(), 0), 0);
  const std::string plain = dest + "/plain";
  Write(src + "/plain", "new");
  Write(plain, "old");
  ASSERT_EQ(removexattr(plain.c_str(), "system.posix_acl_access"), 0) << "it inherited one";
  result = WriteFrom(src + "/plain", "plain");
  ASSERT_FALSE(result.error) << result.error.Text();
  EXPECT_EQ(Read(plain), "new");
  EXPECT_EQ(Attribute(plain, "system.posix_acl_access"), "(none: No data available)");
}

// A replacement that cannot get an attribute of the old file is a failure of that file, with
// the attribute and the reason; the old file stays. (A user without CAP_SETFCAP cannot give a
// file a capability.)
TEST_F(SourceRead, AnAttributeThatCannotBeKeptFailsTheFile) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give the old file a capability and then to become nobody";
  const std::string target = dest + "/f";
  Write(target, "old");
  // A file capability (version 2): cap_net_bind_service permitted.
  const uint32_t cap[5] = {0x02000000, 1u << 10, 0, 0, 0};
  if (setxattr(target.c_str(), "security.capability", cap, sizeof cap, 0) != 0)
    GTEST_SKIP() << "no file capabilities here: " << std::strerror(errno);
  Write(src + "/f", "new");
  ASSERT_EQ(chown(dest.c_str(), 65534, 65534), 0);
  ASSERT_EQ(chmod(scratch.c_str(), 0755), 0);
  pid_t child = fork();
  if (child == 0) {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(3);
    utils::SetLogOutput([](std::string_view) {});
    local::WriteResult result = WriteFrom(src + "/f", "f");
    const std::string want = "local: cannot write " + target +
                             ": cannot keep its extended attribute security.capability: Operation not permitted";
    _exit(result.error && result.error.Text() == want ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the failure names the attribute and the reason";
  EXPECT_EQ(Read(target), "old");
  EXPECT_EQ(Names(dest), std::vector<std::string>{"f"});
}

}  // namespace
