// The pour into a group's directory, driven as files.copy drives it, against real sshd hosts:
// the files a source folder holds are sent from there, the rest through a staging folder that
// goes once the pour is sent, and the source itself is never touched.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>

#include "pour/group_pour.h"
#include "pour/test_sources.h"
#include "remote/fleet.h"
#include "run.h"
#include "sshhosts.h"

namespace {

namespace fs = std::filesystem;

// Content that comes from no file (as a template's output would).
class textReader : public corebottom::Reader {
 public:
  explicit textReader(std::string text) : text_(std::move(text)) {}
  std::pair<size_t, driverbottom::Error> Read(char* buffer, size_t size) override {
    const size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return {n, driverbottom::Error()};
  }

 private:
  std::string text_;
  size_t at_ = 0;
};

// What the private folder holds below its staging folders, as "PATH TYPE" lines.
std::vector<std::string> Staged() {
  std::vector<std::string> found;
  const std::string dir = remote::ControlDir();
  for (const auto& entry : fs::recursive_directory_iterator(dir)) {
    const std::string path = entry.path().string().substr(dir.size() + 1);
    if (path.rfind("stage", 0) != 0) continue;
    found.push_back(path + (entry.is_symlink() ? " link" : entry.is_directory() ? " dir" : " file"));
  }
  std::sort(found.begin(), found.end());
  return found;
}

TEST(GroupPour, SourcesOutsideOneFolderAreStagedAndTheStageGoesOnceSent) {
  fleettest::SshHosts hosts(2);
  if (!hosts.Available()) GTEST_SKIP() << hosts.Why();
  const std::string source = hosts.Scratch() + "/source", elsewhere = hosts.Scratch() + "/elsewhere";
  fs::create_directories(source + "/sub");
  fs::create_directories(elsewhere);
  localtest::Write(source + "/a.txt", "a\n");
  localtest::Write(source + "/sub/b.txt", "b\n");
  localtest::Write(elsewhere + "/c.txt", "c\n");
  const std::string root = hosts.Root() + "/site";
  for (int i = 0; i < 2; i++) hosts.On(i, {"mkdir", "-p", root});
  remote::HostSettings settings{"root", hosts.Port(), hosts.UserKey(), hosts.KnownHosts()};
  int parallel = 0;
  remote::Group* group =
      remote::ObtainGroup("web", {hosts.Address(0), hosts.Address(1)}, settings, &parallel);

  corebottom::FileDest* dest = local::BeginGroupCopyInto(group, root, {});
  dest->PourInto("a.txt", driverbottom::New<localtest::RealSource>(source + "/a.txt"));
  corebottom::RelativeResult sub = dest->Relative("sub");
  ASSERT_FALSE(sub.error) << sub.error.Text();
  sub.dest->PourInto("b.txt", driverbottom::New<localtest::RealSource>(source + "/sub/b.txt"));
  // Nothing staged while every file is at its name below one folder.
  EXPECT_EQ(Staged(), std::vector<std::string>{});
  // A file from elsewhere and a content of no file: the pour becomes a staged one, whose
  // files are links but for the content, which is copied.
  sub.dest->PourInto("c.txt", driverbottom::New<localtest::RealSource>(elsewhere + "/c.txt"));
  dest->PourInto("made.txt", driverbottom::New<textReader>("made\n"));
  EXPECT_EQ(Staged(), (std::vector<std::string>{"stage1 dir", "stage1/a.txt link", "stage1/made.txt file",
                                                "stage1/sub dir", "stage1/sub/b.txt link", "stage1/sub/c.txt link"}));
  dynamic_cast<corebottom::FinishedDest*>(dest)->Finished();

  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(hosts.Read(i, root + "/a.txt"), "a\n");
    EXPECT_EQ(hosts.Read(i, root + "/sub/b.txt"), "b\n");
    EXPECT_EQ(hosts.Read(i, root + "/sub/c.txt"), "c\n");
    EXPECT_EQ(hosts.Read(i, root + "/made.txt"), "made\n");
    EXPECT_EQ(hosts.On(i, {"stat", "-c", "%F", root + "/a.txt"}), "regular file\n");
  }
  EXPECT_EQ(Staged(), std::vector<std::string>{});
  EXPECT_EQ(localtest::Read(source + "/a.txt"), "a\n");
  EXPECT_EQ(localtest::Read(elsewhere + "/c.txt"), "c\n");
  for (const auto& g : local::RunState::This().fleet.groups)
    for (const auto& m : g->Machines()) EXPECT_FALSE(m->failed) << m->connection.Name() << ": " << m->failure;

  // The same sources again, from the one folder only: sent from there, nothing written.
  corebottom::FileDest* again = local::BeginGroupCopyInto(group, root, {});
  again->PourInto("a.txt", driverbottom::New<localtest::RealSource>(source + "/a.txt"));
  dynamic_cast<corebottom::FinishedDest*>(again)->Finished();
  EXPECT_EQ(Staged(), std::vector<std::string>{});
  for (const auto& m : group->Machines()) EXPECT_FALSE(m->failed) << m->failure;
  for (const auto& m : group->Machines()) m->connection.Close();
  remote::RemoveControlDir();
}

}  // namespace

namespace {

// A fixed mode reaches every file of a tree whose names would not fit one remote command
// (the names go on the step's standard input).
TEST(GroupPour, AFixedModeReachesEveryFileOfATreeOfAnySize) {
  fleettest::SshHosts hosts(1);
  if (!hosts.Available()) GTEST_SKIP() << hosts.Why();
  const std::string source = hosts.Scratch() + "/many";
  fs::create_directories(source);
  remote::PourTree tree{hosts.Root() + "/many", source, {}, {}, true, 0640};
  // 600 names of 230 bytes: 138 KB, beyond the 128 KB one argument may hold.
  for (int i = 0; i < 600; i++) {
    std::string name = std::to_string(1000 + i) + std::string(226, 'x');
    localtest::Write(source + "/" + name, "x");
    tree.files.push_back(name);
  }
  hosts.On(0, {"mkdir", "-p", tree.root});
  remote::Connection c("web", hosts.Address(0), {"root", hosts.Port(), hosts.UserKey(), hosts.KnownHosts()});
  remote::PourResult first = remote::Pour(c, tree);
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.written, 600);
  hosts.On(0, {"sh", "-c", "chmod 0600 \"$0\"/*", tree.root});
  remote::PourResult again = remote::Pour(c, tree);
  ASSERT_EQ(again.error, "");
  EXPECT_EQ(again.unchanged, 600);
  EXPECT_EQ(again.modesSet.size(), 600u);
  EXPECT_EQ(hosts.On(0, {"sh", "-c", "stat -c %a \"$0\"/* | sort -u", tree.root}), "640\n");
  c.Close();
  remote::RemoveControlDir();
}

}  // namespace
