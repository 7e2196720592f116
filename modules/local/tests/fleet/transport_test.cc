// The transport against real sshd hosts: quoting, every remote step, pours, host keys,
// unreachable hosts and the parallel bound.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "morvel/utils/log.h"
#include "remote/connection.h"
#include "remote/mux.h"
#include "remote/quote.h"
#include "remote/steps.h"
#include "sshhosts.h"

// posix_spawnp below takes the environment as an argument, and POSIX leaves the declaration of
// environ to the program.
extern char** environ;

namespace {

using remote::Connection;

// Each word goes through a real shell and must come back byte for byte, so the test does not
// depend on which quoting style ShellQuote() picks.
TEST(ShellQuote, TheShellReadsBackExactlyTheWords) {
  // The words cover command substitution, a leading dash, a newline, backslashes, both kinds of
  // quote and a pattern that would expand to file names if left bare.
  const std::vector<std::string> words = {
      "plain", "with space", "it's", "$(touch pwned)", "`id`", "-rf", "a\nb", "\\back\\", "\"dq\"", "", "*", "'"};
  for (const std::string& w : words) {
    // printf '%s' adds no newline and interprets nothing in its argument, so the output can be
    // compared directly.
    remote::ProcessResult r = remote::RunProcess({"sh", "-c", "printf '%s' " + remote::ShellQuote(w)});
    EXPECT_EQ(r.out, w) << remote::ShellQuote(w);
  }
  // A single quote cannot stand inside single quotes: the quoting closes, adds an escaped quote
  // and opens again, which turns it's into 'it'\''s'.
  EXPECT_EQ(remote::RemoteCommandLine({"a b", "it's"}), "'a b' 'it'\\''s'");
}

TEST(RunProcess, AProgramThatIgnoresItsInputEndsNormallyAndSaysWhy) {
  // More than a pipe holds, so that feeding it meets the closed pipe.
  remote::ProcessResult r =
      remote::RunProcess({"sh", "-c", "echo out; echo err >&2; exit 3"}, std::string(1 << 22, 'x'));
  // The input is 1 << 22 bytes, 4 MiB, and the shell never reads it. The failed feeding must
  // neither end the test by SIGPIPE nor hide the program's own status and output.
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.out, "out\n");
  EXPECT_EQ(r.err, "err\n");
  // cat ends only when its input is closed, so this also shows that the input's end reaches the
  // program.
  EXPECT_EQ(remote::RunProcess({"cat"}, "it's all\n").out, "it's all\n");
  remote::ProcessResult missing = remote::RunProcess({"/no/such/program"});
  // -1 is no exit code a program can return, so a failed start is distinct from a program that ran
  // and failed.
  EXPECT_EQ(missing.status, -1);
  EXPECT_EQ(missing.err, "cannot start /no/such/program: No such file or directory");
}

// Children start at once from many threads; one that started while the run began to stop is
// ended all the same, and none starts after.
TEST(WorkChildren, StartAtOnceAndOneStartedAsTheRunStopsIsEnded) {
  remote::WorkChildren children;
  std::atomic<int> in{0}, most{0};
  // Stands in for the spawning step: it counts how many callbacks are inside at once and stays
  // until both have been seen. If Start() ran its callbacks one at a time, most would stay at 1.
  auto waitForBoth = [&] {
    const int now = ++in;
    // Raises most to now without a lock. A failed exchange loads the current value into seen, so
    // the loop ends once the stored maximum is at least now.
    for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
    }
    // Waits at most 200 times 5 ms, one second, so a Start() that serializes fails the check below
    // rather than hanging.
    for (int i = 0; i < 200 && most < 2; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    --in;
    return ENOENT;  // nothing started, nothing listed
  };
  std::thread other([&] {
    pid_t pid = -1;
    children.Start(false, &pid, waitForBoth);
  });
  pid_t pid = -1;
  EXPECT_EQ(children.Start(false, &pid, waitForBoth), ENOENT);
  // Both callbacks are over after the join, so most no longer changes when it is read.
  other.join();
  EXPECT_EQ(most.load(), 2) << "one start waited for the other";

  std::atomic<bool> ended{false};
  pid_t child = -1;
  // The child is spawned and the stop requested before this callback returns, so EndAll() runs at
  // a moment when Start() has not yet been told of the child.
  const int started = children.Start(false, &child, [&] {
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    // Group 0 makes the child lead a new process group numbered by its own pid, apart from the
    // test's group.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    char sleepProgram[] = "sleep", seconds[] = "30";
    char* argv[] = {sleepProgram, seconds, nullptr};
    const int spawned = ::posix_spawnp(&child, "sleep", nullptr, &attr, argv, environ);
    posix_spawnattr_destroy(&attr);
    // The stop has its own thread so that this callback can still return if EndAll() waits for
    // starts under way.
    std::thread([&] {
      children.EndAll();  // the stop comes while this child starts
      ended = true;
    }).detach();
    // Gives the stop up to a second to finish before the start does. Whether EndAll() returns in
    // that time or not, the child must be ended.
    for (int i = 0; i < 200 && !ended; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return spawned;
  });
  ASSERT_EQ(started, 0);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  // An untouched sleep would exit normally after 30 seconds, so the signal is checked and not just
  // the end of the process.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM) << "the child was left running";
  children.Ended(child);
  // The detached thread refers to locals of this test; this gives it up to a second to be done
  // with them.
  for (int i = 0; i < 200 && !ended; i++) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The callback would answer 0, so -1 shows that it was Start() that refused.
  EXPECT_EQ(children.Start(false, &pid, [] { return 0; }), -1) << "work started after the stop";
}

// ssh expands % sequences in a control path, so a folder name holding one, like a name with a
// space or a relative one, must not be used. ControlDir() then falls back to /tmp.
TEST(ControlDir, IsPrivateAndOnlyInAPlainTemporaryFolder) {
  struct Case {
    const char* tmpdir;
    bool used;
  } cases[] = {{"/tmp/fleet plain", false}, {"/tmp/fleet%C", false}, {"relative", false}, {"/tmp/fleet.ok", true}};
  for (const Case& c : cases) {
    // The folder is made even for the refused names, so that the name and not a missing folder is
    // what decides.
    std::filesystem::create_directories(c.tmpdir);
    ::setenv("TMPDIR", c.tmpdir, 1);
    std::string dir = remote::ControlDir();
    // rfind with position 0 tests for a prefix; the rest of the name after "morvel-fleet." is left
    // open.
    EXPECT_EQ(dir.rfind(std::string(c.used ? c.tmpdir : "/tmp") + "/morvel-fleet.", 0), 0u) << dir;
    struct stat st {};
    ASSERT_EQ(::stat(dir.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    // Dropped within the round, since the next one expects a directory made for another TMPDIR.
    remote::RemoveControlDir();
    EXPECT_FALSE(std::filesystem::exists(dir));
    std::filesystem::remove(c.tmpdir);
  }
  ::unsetenv("TMPDIR");
}

// CheckAddress() and CheckUser() answer with a complaint, empty when the name is accepted. A name
// with a leading dash would reach ssh as an option.
TEST(Addresses, NamesThatSshCouldMisreadAreRefused) {
  struct Case {
    std::string address;
    bool ok;
  } cases[] = {
      {"web1.example.org", true}, {"10.0.0.1", true}, {"::1", true}, {"-oProxyCommand=x", false}, {"a b", false},
      {"host;id", false},         {"$(id)", false},   {"", false}};
  for (const Case& c : cases) EXPECT_EQ(remote::CheckAddress(c.address).empty(), c.ok) << c.address;
  EXPECT_EQ(remote::CheckUser("deploy"), "");
  EXPECT_FALSE(remote::CheckUser("-l").empty());
}

// The tests share three hosts, which are started once because that is slow. What a test leaves on
// a host stays for the next ones, so each test works under a name of its own below Root() and
// Scratch(). A test that stops a host or changes its key must use hosts of its own.
class Transport : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { hosts = new fleettest::SshHosts(3); }
  static void TearDownTestSuite() {
    delete hosts;
    hosts = nullptr;
    remote::RemoveControlDir();
  }
  void SetUp() override {
    // Skipping here keeps the test body from running, so the bodies can rely on running hosts.
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
  }
  // One set of settings fits all three hosts, because they share the port, the user key and the
  // known_hosts file; only the address differs.
  remote::HostSettings Settings() const {
    remote::HostSettings s;
    s.user = "root";
    s.port = hosts->Port();
    s.identity = hosts->UserKey();
    s.knownHosts = hosts->KnownHosts();
    return s;
  }
  Connection To(int i) const { return Connection("web", hosts->Address(i), Settings()); }
  // A path of host i as this process reaches it, through the host's mount namespace.
  std::string Inside(int i, const std::string& path) const {
    // /proc/PID/root leads into the mount namespace of that process, so system calls made here act
    // on the host's own tmpfs. The host must be running: a stopped one has pid 0.
    return "/proc/" + std::to_string(hosts->Pid(i)) + "/root" + path;
  }
  // An extended attribute of a file on host i ("<none>" when it has none of that name).
  std::string Attribute(int i, const std::string& path, const char* name) const {
    char value[256];
    ssize_t n = ::getxattr(Inside(i, path).c_str(), name, value, sizeof value);
    return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
  }

  static fleettest::SshHosts* hosts;
};

// Null outside the suite's set-up and tear-down.
fleettest::SshHosts* Transport::hosts = nullptr;

// The path crosses two shells' worth of quoting, ssh's command line and the remote shell, and must
// name the same directory at the end.
TEST_F(Transport, APathWithShellCharactersIsThatPath) {
  Connection c = To(0);
  const std::string odd = hosts->Root() + "/-rf it's \"$(echo hi)\" `id` *";
  const std::string path = odd + "/x";
  remote::StepResult r = remote::EnsureDirectory(c, path, true, 0750);
  ASSERT_EQ(r.error, "");
  // Each level that had to be made is reported, from the top down, but the mode is set only on the
  // last.
  EXPECT_EQ(r.changes, (std::vector<std::string>{"created the directory " + odd, "created the directory " + path,
                                                 "set the mode of " + path + " to 0750"}));
  EXPECT_TRUE(hosts->Exists(0, path)) << "the remote shell changed the name";
  // The same path is looked for on another host, which shows that the roots are separate mounts
  // and not one shared folder.
  EXPECT_FALSE(hosts->Exists(1, path)) << "each host has its own root";
  remote::DirState state = remote::ExamineDirectory(c, path);
  EXPECT_EQ(state.kind, remote::DirState::Directory);
  EXPECT_EQ(state.mode, 0750u);
  // The same request a second time finds directory and mode as wanted and reports no change.
  EXPECT_TRUE(remote::EnsureDirectory(c, path, true, 0750).changes.empty());
  c.Close();
}

// Works through the states a path can be in: missing, a directory, a link to a directory, and a
// path with a file in the way.
TEST_F(Transport, DirectoriesAreExaminedMadeAndTornDownAsLocally) {
  Connection c = To(1);
  const std::string dir = hosts->Root() + "/dirs";
  EXPECT_EQ(remote::ExamineDirectory(c, dir).kind, remote::DirState::Missing);
  ASSERT_EQ(remote::EnsureDirectory(c, dir + "/a", false, 0).error, "");
  hosts->On(1, {"ln", "-s", dir + "/a", dir + "/link"});
  hosts->On(1, {"touch", dir + "/a/file"});
  // The link points to a real directory, so this answer shows that it is examined itself and not
  // followed.
  EXPECT_EQ(remote::ExamineDirectory(c, dir + "/link").kind, remote::DirState::NotDirectory);
  EXPECT_EQ(remote::EnsureDirectory(c, dir + "/link", false, 0).error, dir + "/link exists and is not a directory");
  // The error names the level that stands in the way, a/file, and not the full path that was asked
  // for.
  EXPECT_EQ(remote::EnsureDirectory(c, dir + "/a/file/b", false, 0).error,
            "cannot create the directory " + dir + "/a/file");

  remote::StepResult kept = remote::RemoveDirectory(c, dir + "/a", "empty");
  // A directory kept on purpose is told as a note; changes is reserved for what was altered.
  EXPECT_EQ(kept.notes, std::vector<std::string>{"kept " + dir + "/a: it is not empty"});
  EXPECT_TRUE(kept.changes.empty()) << "keeping the directory changes nothing on the machine";
  EXPECT_EQ(remote::RemoveDirectory(c, dir + "/link", "delete").error, dir + "/link exists and is not a directory");
  EXPECT_EQ(remote::RemoveDirectory(c, dir + "/a", "delete").changes,
            std::vector<std::string>{"removed " + dir + "/a and everything in it"});
  // Removing what is already gone succeeds without a change, so a tear-down can be repeated.
  EXPECT_TRUE(remote::RemoveDirectory(c, dir + "/a", "delete").changes.empty()) << "already gone";
  ASSERT_EQ(remote::EnsureDirectory(c, dir + "/e", false, 0).error, "");
  EXPECT_EQ(remote::RemoveDirectory(c, dir + "/e", "empty").changes,
            std::vector<std::string>{"removed the empty directory " + dir + "/e"});
  c.Close();
}

// Uses p.json as a link, as an unchanged file and as a file with other content, then a name that
// does not exist yet.
TEST_F(Transport, FilesAreWrittenAtomicallyNeverThroughALinkAndComparedFirst) {
  Connection c = To(2);
  const std::string dir = hosts->Root() + "/files";
  ASSERT_EQ(remote::EnsureDirectory(c, dir, false, 0).error, "");
  // p.json starts as a link to target. A write that opened p.json in place would overwrite target;
  // replacing the name leaves target alone.
  hosts->On(2, {"sh", "-c", "echo secret >\"$1/target\" && ln -s \"$1/target\" \"$1/p.json\"", "x", dir});
  bool written = false;
  const std::string content = "{\"it's\": \"$(id)\"}\n";
  ASSERT_EQ(remote::WriteFile(c, dir, "p.json", content, written).error, "");
  EXPECT_TRUE(written);
  EXPECT_EQ(hosts->Read(2, dir + "/p.json"), content);
  EXPECT_EQ(hosts->Read(2, dir + "/target"), "secret\n") << "written through the link";
  // The pattern matches both temporary names used in these tests, .morvel-*.tmp and
  // .NAME.morvel-*. A failing find would answer "<failed N>" and not pass as empty.
  EXPECT_EQ(hosts->On(2, {"find", dir, "-name", ".*morvel*"}), "") << "a temporary file was left";
  ASSERT_EQ(remote::WriteFile(c, dir, "p.json", content, written).error, "");
  EXPECT_FALSE(written);
  // The last argument asks to write only where the file is missing, so differing content is left
  // as it is.
  ASSERT_EQ(remote::WriteFile(c, dir, "p.json", "other", written, true).error, "");
  EXPECT_FALSE(written) << "only where missing";
  EXPECT_EQ(hosts->Read(2, dir + "/p.json"), content);
  ASSERT_EQ(remote::WriteFile(c, dir, "new.json", "new", written, true).error, "");
  EXPECT_TRUE(written);
  EXPECT_EQ(hosts->Read(2, dir + "/new.json"), "new");
  bool exists = false;
  EXPECT_EQ(remote::Exists(c, dir + "/p.json", exists).error, "");
  EXPECT_TRUE(exists);
  EXPECT_EQ(remote::RemoveFile(c, dir + "/p.json").changes, std::vector<std::string>{"removed " + dir + "/p.json"});
  EXPECT_EQ(remote::Exists(c, dir + "/p.json", exists).error, "");
  EXPECT_FALSE(exists);
  // A directory given to RemoveFile() is an error with the system's reason and is not deleted.
  EXPECT_EQ(remote::RemoveFile(c, dir).error, "cannot remove " + dir + ": Is a directory");
  c.Close();
}

// Pours one small tree to each host twice, then puts a link and a missing root in the way on host
// 0.
TEST_F(Transport, APourSendsTheTreeOnceAndRefusesLinksWhereDirectoriesGo) {
  const std::string stage = hosts->Scratch() + "/stage";
  std::filesystem::create_directories(stage + "/css");
  std::ofstream(stage + "/index.html") << "<h1>hi</h1>\n";
  std::ofstream(stage + "/css/site.css") << "h1 {}\n";
  const std::string root = hosts->Root() + "/site";
  // The fields are the root on the host, the local source, the directories and the files, the last
  // two relative to both.
  remote::PourTree tree{root, stage, {"css"}, {"index.html", "css/site.css"}};
  for (int i = 0; i < hosts->Count(); i++) {
    Connection c = To(i);
    ASSERT_EQ(remote::EnsureDirectory(c, root, false, 0).error, "");
    remote::PourResult first = remote::Pour(c, tree);
    ASSERT_EQ(first.error, "");
    EXPECT_EQ(first.written, 2);
    // index.html has 12 bytes and css/site.css 6, newlines included, which makes 18.
    EXPECT_EQ(first.bytes, 18u);
    // Inode and modification time together show a rewrite: a file replaced by renaming gets a new
    // inode even when its content is equal.
    std::string inode = hosts->On(i, {"stat", "-c", "%i %Y", root + "/css/site.css"});
    remote::PourResult again = remote::Pour(c, tree);
    EXPECT_EQ(again.written, 0);
    EXPECT_EQ(again.unchanged, 2);
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%i %Y", root + "/css/site.css"}), inode);
    EXPECT_EQ(hosts->Read(i, root + "/index.html"), "<h1>hi</h1>\n");
    c.Close();
  }
  Connection c = To(0);
  // css is now a link to a folder that exists, so a pour that followed it would put site.css into
  // /tmp.
  hosts->On(0, {"sh", "-c", "rm -r \"$1/css\" && mkdir /tmp/elsewhere-$$ && ln -s /tmp \"$1/css\"", "x", root});
  EXPECT_EQ(remote::Pour(c, tree).error, root + "/css is a symbolic link; refusing to follow it");
  // A pour does not make its own root; EnsureDirectory() has to come first, as in the loop above.
  tree.root = root + "/none";
  EXPECT_EQ(remote::Pour(c, tree).error, "cannot copy into " + root + "/none: it is not a directory");
  c.Close();
}

// A pour sends exactly the names it was given, whatever else the source holds (one made there
// after the copy walked it), names with pattern and white-space characters included; one of
// them gone from the source fails the pour, in its plan too.
TEST_F(Transport, APourSendsOnlyItsNamesAndTellsOneGoneFromTheSource) {
  const std::string source = hosts->Scratch() + "/named";
  // rsync reads *, ?, [ ] and backslashes as patterns in some of its options, and a newline would
  // split a list kept by lines; each name must count as plain text.
  const std::vector<std::string> odd = {"we*ird [1]?.txt", "back\\slash", " lead and trail ", "new\nline",
                                        "sub dir/inner*"};
  std::filesystem::create_directories(source + "/sub dir");
  // Each file holds its own name, so reading it back also shows that no two were mixed up.
  for (const std::string& name : odd) std::ofstream(source + "/" + name) << name;
  std::ofstream(source + "/late.txt") << "not walked\n";
  // The unnamed entries lie at the top, in a directory of their own and inside "sub dir", which is
  // itself poured: naming a directory does not send what it holds.
  std::filesystem::create_directories(source + "/late dir");
  std::ofstream(source + "/late dir/f") << "not walked\n";
  std::ofstream(source + "/sub dir/late") << "not walked\n";
  const std::string root = hosts->Root() + "/named";
  remote::PourTree tree{root, source, {"sub dir"}, odd};
  Connection c = To(0);
  ASSERT_EQ(remote::EnsureDirectory(c, root, false, 0).error, "");
  remote::PourResult first = remote::Pour(c, tree);
  ASSERT_EQ(first.error, "");
  EXPECT_EQ(first.written, 5);
  for (const std::string& name : odd) EXPECT_EQ(hosts->Read(0, root + "/" + name), name) << name;
  for (const char* late : {"/late.txt", "/late dir", "/sub dir/late"})
    EXPECT_FALSE(hosts->Exists(0, root + late)) << late << " was sent";
  remote::PourResult again = remote::Pour(c, tree);
  EXPECT_EQ(again.error, "");
  EXPECT_EQ(again.unchanged, 5);

  // odd[1] is the name with the backslash; the tree still lists it, so one of five is missing.
  std::filesystem::remove(source + "/" + odd[1]);
  const std::string gone = "cannot copy into " + root + ": 1 of its 5 files are no longer in " + source;
  // The look reports the reason in stop, the step in error, with the same words, so a plan
  // announces the failure that would follow.
  EXPECT_EQ(remote::LookAtPour(c, tree).stop, gone);
  EXPECT_EQ(remote::Pour(c, tree).error, gone);
  c.Close();
}

// The look steps of plans, each beside the step it describes: what the look says is what the
// step then does, and the look itself changes nothing.
TEST_F(Transport, EveryLookSaysWhatItsStepThenDoesAndChangesNothing) {
  Connection c = To(0);
  const std::string dir = hosts->Root() + "/looks";
  // Lists path, inode, modification time and mode of each entry, so two equal listings mean that
  // nothing was made, replaced, rewritten or given another mode.
  auto tree = [&] { return hosts->On(0, {"find", dir, "-printf", "%p %i %T@ %m\n"}); };

  remote::DirLook missing = remote::LookAtDirectory(c, dir + "/a/b");
  EXPECT_EQ(missing.error, "");
  EXPECT_FALSE(hosts->Exists(0, dir));
  // Levels count from 1 at the top, so the slashes in dir give its own level: in /tmp/x/root/looks
  // the fourth name is "looks".
  EXPECT_EQ(missing.missingLevel, std::count(dir.begin(), dir.end(), '/')) << "the first missing level is " << dir;
  ASSERT_EQ(remote::EnsureDirectory(c, dir + "/a", true, 0700).error, "");
  hosts->On(0, {"touch", dir + "/a/file"});
  remote::DirLook blocked = remote::LookAtDirectory(c, dir + "/a/file/b");
  // Two levels below dir: a is one further and the file that blocks is the second.
  EXPECT_EQ(blocked.blockedLevel, std::count(dir.begin(), dir.end(), '/') + 2);
  EXPECT_EQ(remote::EnsureDirectory(c, dir + "/a/file/b", false, 0).error,
            "cannot create the directory " + dir + "/a/file");
  EXPECT_EQ(remote::LookAtDirectory(c, dir + "/a").mode, 0700u);

  const std::string before = tree();
  remote::TreeLook look = remote::LookAtTree(c, dir);
  EXPECT_EQ(look.kind, remote::TreeLook::Directory);
  EXPECT_EQ(look.entries, (std::vector<std::string>{"a", "a/file"}));
  EXPECT_EQ(remote::LookAtTree(c, dir + "/a/file").kind, remote::TreeLook::NotDirectory);
  EXPECT_EQ(remote::LookAtTree(c, dir + "/none").kind, remote::TreeLook::Missing);
  remote::FileLook file = remote::LookAtFile(c, dir + "/a/file");
  EXPECT_TRUE(file.present);
  EXPECT_EQ(file.content, "");
  EXPECT_EQ(tree(), before) << "a look changed the machine";
  // The content has a newline inside and none at its end, so a look that trims or adds one would
  // be caught. It also changes the listing, hence the new one taken below.
  hosts->On(0, {"sh", "-c", "printf 'two\\nlines' >\"$1\"", "x", dir + "/a/file"});
  EXPECT_EQ(remote::LookAtFile(c, dir + "/a/file").content, "two\nlines");
  EXPECT_FALSE(remote::LookAtFile(c, dir + "/none").present);

  const std::string stage = hosts->Scratch() + "/lookstage";
  std::filesystem::create_directories(stage + "/new");
  std::ofstream(stage + "/file") << "two\nlines";
  std::ofstream(stage + "/new/x") << "x";
  // Against the host, "file" has equal content but not the mode 0640, while new and new/x are
  // missing. That gives one entry in each list of the look.
  remote::PourTree pour{dir + "/a", stage, {"new"}, {"file", "new/x"}, true, 0640};
  const std::string unpoured = tree();
  remote::PourLook planned = remote::LookAtPour(c, pour);
  EXPECT_EQ(planned.error, "");
  EXPECT_EQ(planned.stop, "");
  EXPECT_EQ(planned.created, std::vector<std::string>{"new"});
  EXPECT_EQ(planned.written, std::vector<std::string>{"new/x"});
  EXPECT_EQ(planned.modesSet, std::vector<std::string>{"file"});
  EXPECT_EQ(tree(), unpoured) << "a look changed the machine";
  remote::PourResult poured = remote::Pour(c, pour);
  EXPECT_EQ(poured.written, 1);
  // The pour reports full paths where the look gives names relative to the root.
  EXPECT_EQ(poured.modesSet, std::vector<std::string>{dir + "/a/file"});
  hosts->On(0, {"ln", "-s", "/tmp", dir + "/a/new2"});
  pour.dirs.push_back("new2");
  // new2 is a link on the host where the tree now wants a directory; the look must see this before
  // a pour is tried.
  EXPECT_EQ(remote::LookAtPour(c, pour).stop, dir + "/a/new2 is a symbolic link; refusing to follow it");
  c.Close();
}

// A write makes its temporary under the module's one temporary name, which every sweep knows,
// and removes what a killed write left in its directory, in that form or in the form earlier
// versions used, before it writes: only files of this user with the bits 0600 and one link.
TEST_F(Transport, AWriteRemovesTheTemporariesKilledWritesLeftInItsDirectory) {
  const int h = 1;
  Connection c = To(h);
  const std::string dir = hosts->Root() + "/killed";
  ASSERT_EQ(remote::EnsureDirectory(c, dir, false, 0).error, "");
  // The first has the module's name form, twelve lower-case letters or digits; the second has the
  // earlier form, which carries the name of the file being written.
  const std::vector<std::string> left = {dir + "/.morvel-abcdefabcdef.tmp", dir + "/.p.json.morvel-Xy12Zq"};
  // These stay for upper-case letters, for the bits 0644 set below, for too few characters, and
  // for belonging to q.json and not to p.json.
  const std::vector<std::string> kept = {dir + "/.morvel-ABCDEFabcdef.tmp", dir + "/.morvel-0123456789ab.tmp",
                                         dir + "/.morvel-abc.tmp", dir + "/.q.json.morvel-Xy12Zq"};
  // install with /dev/null makes an empty file with exactly these bits, whatever the umask.
  for (const std::string& path : left) hosts->On(h, {"install", "-m", "0600", "/dev/null", path});
  for (const std::string& path : kept) hosts->On(h, {"install", "-m", "0600", "/dev/null", path});
  // kept[1] has a fully valid temporary name, so only its bits tell it from a leftover.
  hosts->On(h, {"chmod", "0644", kept[1]});  // an operator's file
  bool written = false;
  remote::StepResult r = remote::WriteFile(c, dir, "p.json", "{}\n", written);
  ASSERT_EQ(r.error, "");
  EXPECT_TRUE(written);
  std::vector<std::string> expected;
  for (const std::string& path : left) expected.push_back("removed " + path + ", left behind by an interrupted run");
  // Both lists are sorted, so the test does not fix the order in which leftovers are found.
  std::vector<std::string> changes = r.changes;
  std::sort(changes.begin(), changes.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(changes, expected);
  for (const std::string& path : left) EXPECT_FALSE(hosts->Exists(h, path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(hosts->Exists(h, path)) << path;
  EXPECT_EQ(hosts->Read(h, dir + "/p.json"), "{}\n");
  // Temporaries carry 0600, so the finished file must have been given its usual bits before or
  // after the rename.
  EXPECT_EQ(hosts->On(h, {"stat", "-c", "%a", dir + "/p.json"}), "644\n");
  c.Close();
}

// An unchanged policy file costs the machine nothing: no temporary, so the directory keeps its
// time; a replaced one keeps what the operator gave the old one (bits, ACL, extended
// attributes); a directory that is a link is refused, for writing and for removing.
TEST_F(Transport, APolicyFileIsComparedBeforeAnythingIsMadeAndAReplacedOneKeepsItsAttributes) {
  Connection c = To(2);
  const std::string dir = hosts->Root() + "/policy";
  ASSERT_EQ(remote::EnsureDirectory(c, dir, false, 0).error, "");
  bool written = false;
  ASSERT_EQ(remote::WriteFile(c, dir, "p.json", "{}\n", written).error, "");
  ASSERT_TRUE(written);
  // The directory is listed as well: a temporary made and removed again would leave the file
  // untouched but move the directory's times.
  auto times = [&] { return hosts->On(2, {"stat", "-c", "%n %i %y %z", dir, dir + "/p.json"}); };
  const std::string before = times();
  ASSERT_EQ(remote::WriteFile(c, dir, "p.json", "{}\n", written).error, "");
  EXPECT_FALSE(written);
  EXPECT_EQ(times(), before) << "an unchanged write touched the directory or the file";

  // A named user denied by the ACL, and attributes of the operator's.
  const std::string file = dir + "/p.json";
  // version 2; user::rw-, user:65534:---, group::r--, mask::r--, other::r--
  const unsigned char acl[] = {2, 0, 0, 0, 1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0, 0xfe, 0xff, 0, 0,
                               4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff, 0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,
                               0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff};
  // The attributes are set from this process through /proc. Where the tmpfs does not support them,
  // the rest of the test is skipped.
  if (::setxattr(Inside(2, file).c_str(), "user.origin", "operator", 8, 0) != 0 ||
      ::setxattr(Inside(2, file).c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0)
    GTEST_SKIP() << "the hosts' tmpfs takes no extended attributes or ACLs here: " << std::strerror(errno);
  // Read back from the file before the write, so the comparison is between two values in the
  // kernel's own form.
  const std::string aclBefore = Attribute(2, file, "system.posix_acl_access");
  ASSERT_EQ(remote::WriteFile(c, dir, "p.json", "{\"new\": 1}\n", written).error, "");
  EXPECT_TRUE(written);
  EXPECT_EQ(hosts->Read(2, file), "{\"new\": 1}\n");
  EXPECT_EQ(Attribute(2, file, "user.origin"), "operator");
  EXPECT_EQ(Attribute(2, file, "system.posix_acl_access"), aclBefore) << "the ACL was dropped";
  // With an ACL the middle digit shows the mask, here r--, so 644 fits both the entries above and
  // the expected bits.
  EXPECT_EQ(hosts->On(2, {"stat", "-c", "%a", file}), "644\n");

  hosts->On(2, {"ln", "-s", dir, hosts->Root() + "/policy-link"});
  const std::string link = hosts->Root() + "/policy-link";
  // The link is the directory and not the file, and it points to a real one; still neither writing
  // nor removing goes through it.
  EXPECT_EQ(remote::WriteFile(c, link, "p.json", "through\n", written).error,
            link + " is a symbolic link; refusing to follow it");
  EXPECT_EQ(remote::RemoveFile(c, link + "/p.json").error, link + " is a symbolic link; refusing to follow it");
  EXPECT_EQ(hosts->Read(2, file), "{\"new\": 1}\n") << "written or removed through the link";
  c.Close();
}

// A delete never crosses into another file system or through a bind mount: both are kept,
// with the directories that lead to them, and the look of a plan lists them.
TEST_F(Transport, ADeleteKeepsTheMountPointsInsideAndWhatTheyHold) {
  Connection c = To(1);
  const std::string dir = hosts->Root() + "/mounted", outside = hosts->Root() + "/outside";
  for (const std::string& d : {dir + "/a/mnt", dir + "/bind", dir + "/plain", outside})
    ASSERT_EQ(remote::EnsureDirectory(c, d, false, 0).error, "");
  hosts->On(1, {"touch", dir + "/a/file", dir + "/plain/file", outside + "/precious"});
  // On() answers "<failed N>" when the command fails, so the prefix is tested. The mounts exist
  // only in the host's namespace.
  if (hosts->On(1, {"mount", "-t", "tmpfs", "tmpfs", dir + "/a/mnt"}).rfind("<failed", 0) == 0 ||
      hosts->On(1, {"mount", "--bind", outside, dir + "/bind"}).rfind("<failed", 0) == 0)
    GTEST_SKIP() << "cannot mount inside the host's namespace here";
  // Made after the mount, so it lies on the inner file system and not in the directory below it.
  hosts->On(1, {"touch", dir + "/a/mnt/held"});

  remote::TreeLook look = remote::LookAtTree(c, dir);
  EXPECT_EQ(look.mounts, (std::vector<std::string>{dir + "/a/mnt", dir + "/bind"}));
  remote::StepResult r = remote::RemoveDirectory(c, dir, "delete");
  EXPECT_EQ(r.error, "");
  // The directory itself has to stay since it leads to the mount points, so the message differs
  // from that of a full removal.
  EXPECT_EQ(r.changes, std::vector<std::string>{"removed everything in " + dir + " but the mount points in it"});
  EXPECT_EQ(r.notes, (std::vector<std::string>{"kept " + dir + "/a/mnt: it is a mount point",
                                               "kept " + dir + "/bind: it is a mount point"}));
  EXPECT_TRUE(hosts->Exists(1, outside + "/precious")) << "deleted through a bind mount";
  EXPECT_TRUE(hosts->Exists(1, dir + "/a/mnt/held")) << "deleted inside another file system";
  EXPECT_FALSE(hosts->Exists(1, dir + "/a/file"));
  // plain leads to no mount point and goes with its file, while a stays as the way to a/mnt.
  EXPECT_FALSE(hosts->Exists(1, dir + "/plain"));
  hosts->On(1, {"umount", dir + "/a/mnt"});
  hosts->On(1, {"umount", dir + "/bind"});
  // Without the mounts the same call removes the whole tree, which shows that they alone kept it.
  EXPECT_EQ(remote::RemoveDirectory(c, dir, "delete").changes,
            std::vector<std::string>{"removed " + dir + " and everything in it"});
  c.Close();
}

// Which files below a pour's root are temporaries that interrupted runs left: only in the
// directories it writes, never a name its source holds, and for rsync's pattern only a
// temporary of a file the source holds there.
TEST(PourLeftovers, OnlyTemporariesOfThisPourAndNeverASourceName) {
  // With a dot before it and a dot and six characters after it, this name would need 258 bytes,
  // more than the 255 that Linux file systems usually allow.
  const std::string longName(250, 'n');
  // The third file is named like a temporary of index.html, which lets a real source file be told
  // from a leftover.
  remote::PourTree tree{"/srv", "/stage", {"css"}, {"index.html", "css/site.css", ".index.html.Zz9zz9", longName}};
  struct Case {
    std::string relative;
    bool leftover;
  } cases[] = {
      {"." + longName.substr(0, 246) + ".0ac9gy", true},  // rsync cuts a long name
      {"." + longName.substr(0, 240) + ".0ac9gy", false},
      {".index.html.Ab3dEf", true},         {"css/.site.css.Q1w2E3", true},
      {".morvel-abcdefgh0123.tmp", true},  {"css/.p.json.morvel-Xy12Zq", true},
      {".index.html.Zz9zz9", false},        // the source holds that name
      {".other.Ab3dEf", false},             // not a file of the source
      {".site.css.Q1w2E3", false},          // site.css is in css, not in the root
      {"img/.index.html.Ab3dEf", false},    // a directory the pour does not write
      {".index.html.Ab3d-f", false},        {".index.html.Ab3dE", false},
      {".morvel-ABCDEFGH0123.tmp", false}, {"index.html", false},
      {"css", false},
  };
  // The long name cut to 246 characters makes 1 + 246 + 1 + 6 = 254 bytes and is accepted as
  // rsync's cut; at 240 the name is shorter than a cut would leave it, so it is no leftover.
  for (const Case& c : cases) EXPECT_EQ(remote::IsPourLeftover(tree, c.relative), c.leftover) << c.relative;
  // A link is a leftover only under the local module's own temporary name, which is the only
  // one it makes a link under.
  const Case links[] = {
      {".morvel-abcdefgh0123.tmp", true},   {"css/.morvel-0123456789ab.tmp", true},
      {"img/.morvel-0123456789ab.tmp", false}, {".index.html.Ab3dEf", false},
      {"css/.p.json.morvel-Xy12Zq", false}, {".morvel-ABCDEFGH0123.tmp", false},
  };
  // The same names are judged again as links: those in rsync's form and in the earlier form,
  // accepted above as files, are refused here.
  for (const Case& c : links)
    EXPECT_EQ(remote::IsPourLeftover(tree, c.relative, remote::LeftoverKind::kLink), c.leftover) << c.relative;
}

// Temporaries that interrupted runs left (rsync's, the helper's, the local module's) are
// listed by a plan and removed by the next pour under its lock; look-alikes stay.
TEST_F(Transport, APourRemovesTheTemporariesInterruptedRunsLeftAndNothingElse) {
  const int h = 0;
  Connection c = To(h);
  const std::string root = hosts->Root() + "/swept";
  const std::string stage = hosts->Scratch() + "/sweptstage";
  std::filesystem::create_directories(stage + "/css");
  std::ofstream(stage + "/index.html") << "<h1>hi</h1>\n";
  std::ofstream(stage + "/css/site.css") << "h1 {}\n";
  // With its 0600 bits this file would pass for a leftover of index.html in name and mode; only
  // the source's list of names protects it.
  std::ofstream(stage + "/.index.html.Zz9zz9") << "a source file named like rsync's temporary\n";
  ::chmod((stage + "/.index.html.Zz9zz9").c_str(), 0600);
  remote::PourTree tree{root, stage, {"css"}, {"index.html", "css/site.css", ".index.html.Zz9zz9"}};
  ASSERT_EQ(remote::EnsureDirectory(c, root + "/css", false, 0).error, "");
  ASSERT_EQ(remote::EnsureDirectory(c, root + "/other", false, 0).error, "");
  ASSERT_EQ(remote::Pour(c, tree).error, "");
  // One leftover for each kind of name: rsync's, the earlier form in css, and the module's present
  // form.
  std::vector<std::string> gone = {root + "/.index.html.Ab3dEf", root + "/css/.site.css.morvel-Xy12Zq",
                                   root + "/.morvel-abcdefgh0123.tmp"};
  // These stay for their bits, for a file the source does not hold, for a directory the pour does
  // not write, and for a second hard link.
  const std::vector<std::string> kept = {root + "/.index.html.backup", root + "/.other.Ab3dEf",
                                         root + "/other/.index.html.Ab3dEf", root + "/css/.site.css.linked"};
  for (const std::string& path : gone) hosts->On(h, {"install", "-m", "0600", "/dev/null", path});
  for (const std::string& path : kept) hosts->On(h, {"install", "-m", "0600", "/dev/null", path});
  // "backup" has six letters and so fits rsync's pattern; the changed bits are what keeps it.
  hosts->On(h, {"chmod", "0644", root + "/.index.html.backup"});  // an operator's file
  // The second name raises the link count to 2 for both, and a temporary has one link.
  hosts->On(h, {"ln", root + "/css/.site.css.linked", root + "/css/.site.css.Hl1nkd"});
  // Links: one the local module left under its temporary name goes (dangling or not, never
  // followed); one of another user, and one under another pattern, stay.
  const std::string link = root + "/css/.morvel-0123456789ab.tmp";
  // The target is the poured index.html, so a sweep that followed the link would damage a file
  // that is read again below.
  hosts->On(h, {"ln", "-s", "../index.html", link});
  gone.push_back(link);
  const std::vector<std::string> keptLinks = {root + "/.morvel-aaaaaaaaaaaa.tmp", root + "/.index.html.Qw3rTy"};
  for (const std::string& path : keptLinks) hosts->On(h, {"ln", "-s", "/nowhere", path});
  // -h changes the owner of the link itself; its name is valid, so the foreign owner alone keeps
  // it.
  hosts->On(h, {"chown", "-h", "nobody", keptLinks[0]});

  remote::PourLook look = remote::LookAtPour(c, tree);
  ASSERT_EQ(look.error, "");
  std::sort(look.leftovers.begin(), look.leftovers.end());
  // The look gives names relative to the root, while the pour below answers with full paths.
  EXPECT_EQ(look.leftovers, (std::vector<std::string>{".index.html.Ab3dEf", ".morvel-abcdefgh0123.tmp",
                                                      "css/.morvel-0123456789ab.tmp", "css/.site.css.morvel-Xy12Zq"}));
  EXPECT_TRUE(hosts->Exists(h, gone[0])) << "a look removed a leftover";

  remote::PourResult poured = remote::Pour(c, tree);
  ASSERT_EQ(poured.error, "");
  // The content was already in place, so the sweep happens even when a pour has no file to send.
  EXPECT_EQ(poured.written, 0);
  std::vector<std::string> removed = poured.leftovers, expected = gone;
  std::sort(removed.begin(), removed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(removed, expected);
  for (const std::string& path : gone) EXPECT_FALSE(hosts->Exists(h, path)) << path;
  for (const std::string& path : kept) EXPECT_TRUE(hosts->Exists(h, path)) << path;
  for (const std::string& path : keptLinks) EXPECT_TRUE(hosts->Exists(h, path)) << path;
  EXPECT_EQ(hosts->Read(h, root + "/index.html"), "<h1>hi</h1>\n") << "the link was followed";
  EXPECT_TRUE(hosts->Exists(h, root + "/css/.site.css.Hl1nkd")) << "a file with a second link is not a temporary";
  EXPECT_EQ(hosts->Read(h, root + "/.index.html.Zz9zz9"), "a source file named like rsync's temporary\n");
  // With the leftovers gone a further pour reports none, although the look-alikes are still there.
  EXPECT_TRUE(remote::Pour(c, tree).leftovers.empty());
  c.Close();
}

// rsync renames a new file over a replaced one, so its ACL does not survive a pour: the plan
// names every file that would lose one, and only those (a new file, an unchanged one, a file
// without an ACL are not named).
TEST_F(Transport, APlannedPourNamesTheFilesThatWouldLoseTheirAcl) {
  Connection c = To(1);
  const std::string root = hosts->Root() + "/acl";
  const std::string stage = hosts->Scratch() + "/aclstage";
  std::filesystem::create_directories(stage);
  for (const char* name : {"guarded", "plain", "same"}) std::ofstream(stage + "/" + name) << "v1\n";
  remote::PourTree tree{root, stage, {}, {"guarded", "plain", "same"}};
  ASSERT_EQ(remote::EnsureDirectory(c, root, false, 0).error, "");
  ASSERT_EQ(remote::Pour(c, tree).error, "");
  // version 2; user::rw-, user:65534:---, group::r--, mask::r--, other::r--
  const unsigned char acl[] = {2, 0, 0, 0, 1, 0, 6, 0, 0xff, 0xff, 0xff, 0xff, 2, 0, 0, 0, 0xfe, 0xff, 0, 0,
                               4, 0, 4, 0, 0xff, 0xff, 0xff, 0xff, 0x10, 0, 4, 0, 0xff, 0xff, 0xff, 0xff,
                               0x20, 0, 4, 0, 0xff, 0xff, 0xff, 0xff};
  for (const char* name : {"guarded", "same"})
    if (::setxattr(Inside(1, root + "/" + name).c_str(), "system.posix_acl_access", acl, sizeof acl, 0) != 0)
      GTEST_SKIP() << "the hosts' tmpfs takes no ACLs here: " << std::strerror(errno);
  // The new content is written only after the ACLs are set on the poured copies; same keeps v1 and
  // so will not be replaced.
  for (const char* name : {"guarded", "plain", "new"}) std::ofstream(stage + "/" + name) << "v2\n";
  tree.files.push_back("new");
  remote::PourLook look = remote::LookAtPour(c, tree);
  ASSERT_EQ(look.error, "");
  // Only a file that is both replaced and guarded by an ACL loses something.
  EXPECT_EQ(look.losingAttributes, std::vector<std::string>{"guarded"});
  c.Close();
}

// Both failures are compared with ssh's full message, so a change in its wording shows up here.
TEST_F(Transport, AChangedHostKeyAndAnUnreachableHostFailWithSshsReason) {
  fleettest::SshHosts other(1, 9);
  ASSERT_TRUE(other.Available()) << other.Why();
  remote::HostSettings s = Settings();
  s.port = other.Port();
  s.identity = other.UserKey();
  s.knownHosts = other.KnownHosts();
  // known_hosts still holds the old key afterwards, and that mismatch is what the connection must
  // refuse.
  ASSERT_TRUE(other.ChangeKey(0));
  Connection changed("web", other.Address(0), s);
  EXPECT_EQ(changed.Open(), "cannot connect: Host key verification failed.");
  // A step on the same connection gives the same reason, so callers need not call Open() first to
  // learn it.
  EXPECT_EQ(remote::ExamineDirectory(changed, "/").error, "cannot connect: Host key verification failed.");

  other.Stop(0);
  // Stop() waits for the port to stop answering, so the new connection is refused at once. A fresh
  // Connection keeps the earlier failure out of it.
  Connection gone("web", other.Address(0), s);
  EXPECT_EQ(gone.Name(), "web " + other.Address(0));
  EXPECT_EQ(gone.Open(), "cannot connect: ssh: connect to host " + other.Address(0) + " port " +
                             std::to_string(other.Port()) + ": Connection refused");
}

// Counts how many jobs are inside the callback at the same time and compares the peak with the
// bound.
TEST_F(Transport, HostsAreWorkedOnInParallelUpToTheBound) {
  std::vector<Connection> hostsOpen;
  // The connections are opened beforehand, so the jobs spend their time in the remote sleep and
  // not in connecting.
  for (int i = 0; i < hosts->Count(); i++) {
    hostsOpen.push_back(To(i));
    ASSERT_EQ(hostsOpen.back().Open(), "");
  }
  const size_t jobs = 6;
  // Each bound is below the six jobs, so the bound and not the number of jobs limits the peak.
  for (int bound : {1, 2, 4}) {
    std::atomic<int> running{0}, most{0};
    std::mutex lock;
    std::vector<std::string> errors;
    remote::ForEachBounded(jobs, bound, [&](size_t i) {
      int now = ++running;
      for (int seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
      }
      // With three hosts and a bound of 4, some jobs share one connection at the same time. The
      // sleep is long enough for the jobs to overlap.
      remote::ProcessResult r = hostsOpen[i % hostsOpen.size()].Run({"sleep", "0.1"});
      --running;
      // The callbacks run on several threads, and errors is a plain vector.
      std::lock_guard<std::mutex> hold(lock);
      if (!r.Ok()) errors.push_back(r.err);
    });
    EXPECT_TRUE(errors.empty());
    // Equality checks both sides: a higher peak breaks the bound, a lower one means that the work
    // was not run in parallel.
    EXPECT_EQ(most.load(), bound) << "bound " << bound;
  }
  for (Connection& c : hostsOpen) c.Close();
}

}  // namespace

// A master is told to end on its control socket, with no ssh of its own: it is gone, with its
// socket, when the call returns; a socket where no master listens is answered no.
TEST_F(Transport, AMasterToldToEndOnItsSocketIsGoneWhenTheCallReturns) {
  const std::string control = hosts->Scratch() + "/mux-terminate";
  // With -f ssh goes to the background once it is logged in, so RunProcess() returns while the
  // master runs on. ControlPersist would keep it for 600 seconds, so it does not end by itself
  // during the test.
  remote::ProcessResult started = remote::RunProcess(
      {"ssh", "-o", "BatchMode=yes", "-o", "StrictHostKeyChecking=yes", "-o", "UserKnownHostsFile=" + hosts->KnownHosts(),
       "-o", "IdentityFile=" + hosts->UserKey(), "-o", "IdentitiesOnly=yes", "-p", std::to_string(hosts->Port()), "-l",
       "root", "-o", "ControlPath=" + control, "-o", "ControlMaster=yes", "-o", "ControlPersist=600", "-f", "-N", "--",
       hosts->Address(0)});
  ASSERT_TRUE(started.Ok()) << started.err;
  // The path holds the random name of the scratch folder, so masters of other tests do not match.
  // The check also keeps the later one from passing because no master ever ran.
  ASSERT_TRUE(fleettest::Running("ControlPath=" + control));
  EXPECT_TRUE(remote::TerminateMaster(control));
  // Looked at once, with no waiting loop: the master must have ended by the time TerminateMaster()
  // returns.
  EXPECT_FALSE(fleettest::Running("ControlPath=" + control)) << "the master still runs";
  EXPECT_FALSE(std::filesystem::exists(control)) << "its socket is left";
  EXPECT_FALSE(remote::TerminateMaster(control)) << "no master listens there any more";
  // The scratch folder exists but is a directory, so the call must answer no for it as well.
  EXPECT_FALSE(remote::TerminateMaster(hosts->Scratch())) << "not a socket";
}
