// The fleet example deployed by the real program to real sshd hosts: create, an unchanged
// rerun, one changed file, teardown; a host stopped mid-run, a changed host key, an unreachable
// address, and a deployment root full of shell characters.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "remote/process.h"
#include "sshhosts.h"

// Handed to posix_spawnp by Start and HoldLock, so a program they start gets this test's
// environment; env then sets PWD and TMPDIR over it for the deployments.
extern char** environ;

namespace {

namespace fs = std::filesystem;

using fleettest::Slurp;

// Lines of text that begin with prefix.
std::vector<std::string> LinesWith(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline, so the results compare without one. rfind at position 0 matches
  // only at the start of a line, and the prefix's leading spaces count: a plan's entry lines have
  // two, their fields and lists six, the items of a list eight.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  return lines;
}

using fleettest::Running;

// What one run of the program left: status is its exit status, or -1 in a result of Wait when the
// run did not exit by itself.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Gives each test three hosts, a copy of the site's content it may edit, and a scratch TMPDIR.
// Deploy runs the example to its end; Start and Wait split that for tests that act while a run is
// going; DeployScript puts a generated script in place of the example's. All of them take the
// addresses from the hosts.envs that WriteEnvs wrote last.
class FleetDeploy : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = std::make_unique<fleettest::SshHosts>(3);
    // A skip here returns from SetUp and the test's body is not run, so the bodies can count on
    // the folders and the root below.
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
    work = hosts->Scratch() + "/work";
    fs::create_directories(work);
    tmp = hosts->Scratch() + "/tmp";  // where the program keeps its private folder
    fs::create_directories(tmp);
    // A copy, since the tests rewrite pages and add pipes and links; the example's own content
    // stays as it is.
    fs::copy(FLEET_SITE_CONTENT, work + "/content", fs::copy_options::recursive);
    // Only a path at this point: nothing makes it on the hosts, so a first deployment has the root
    // to create. Tests that need something there beforehand make it themselves.
    root = hosts->Root() + "/site";
    // After root is set, because WriteEnvs puts it in the file as SITE_ROOT. A test that gives
    // root another value calls WriteEnvs again.
    WriteEnvs({hosts->Address(0), hosts->Address(1), hosts->Address(2)});
  }

  // Replaces the whole file, so the last call decides which machines a run works on; an address
  // need not belong to a started host. The stream is a temporary and is closed at the end of the
  // statement, before a program can read the file.
  void WriteEnvs(const std::vector<std::string>& addresses) {
    std::ofstream(hosts->Scratch() + "/hosts.envs")
        << hosts->ConnectionEnvs(addresses) << "FLEET_USER=root\nSITE_ROOT=" << root << "\n";
  }

  // Two places replace elements by position: argv[2], the TMPDIR, and argv[5], the folder of the
  // first -d. An element put in front of them here would shift both.
  std::vector<std::string> Argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env",
                                     "PWD=" + work,
                                     "TMPDIR=" + tmp,
                                     MORVEL_PROGRAM,
                                     "-d",
                                     FLEET_SCRIPTS,
                                     "-d",
                                     hosts->Scratch(),
                                     "-e",
                                     "hosts",
                                     "-m",
                                     OSTREL_MODULE,
                                     "-m",
                                     LOCAL_MODULE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  Outcome Deploy(const std::vector<std::string>& args = {"fleet"}) const {
    remote::ProcessResult r = remote::RunProcess(Argv(args));
    return {r.status, r.out, r.err};
  }

  // The deployment, started without waiting for it; Wait collects it.
  pid_t Start(const std::vector<std::string>& args = {"fleet"}) const {
    // Output goes to files and not to pipes, so a test can read err while the program is still
    // running, and the program does not block on a full pipe. Both are truncated and have fixed
    // names: one started run at a time.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (work + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (work + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<std::string> argv = Argv(args);
    // The pointers lead into the strings of argv, which must therefore stay alive and unchanged
    // until the spawn has returned; posix_spawnp needs the null at the end.
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, c[0], &actions, nullptr, c.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
  }
  Outcome Wait(pid_t pid) const {
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Read only now that the process has ended, so both files hold all it wrote. A run ended by a
    // signal has no exit status and gives -1.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(work + "/out"), Slurp(work + "/err")};
  }

  // Runs a script of its own (target "fleet"): a Host line "web" over the given addresses as
  // the example's, then lines.
  Outcome DeployScript(const std::string& lines, const std::vector<std::string>& args = {"fleet"}) const {
    return DeployScriptWith("", lines, args);
  }

  // As DeployScript, with first lines before the Host line.
  Outcome DeployScriptWith(const std::string& first, const std::string& lines,
                           const std::vector<std::string>& args = {"fleet"}) const {
    const std::string scripts = hosts->Scratch() + "/custom";
    fs::create_directories(scripts);
    // first comes inside target fleet but before web exists; lines come after the Host line, may
    // use web, and may go on to open another target. Each call overwrites the script of the one
    // before.
    std::ofstream(scripts + "/custom.mrvl")
        << "  target fleet\n    env \"FLEET_ADDRESSES\" => addresses\n    env \"FLEET_PORT\" => port\n"
           "    env \"FLEET_KEY\" => key\n    env \"FLEET_KNOWN_HOSTS\" => known\n    env \"PWD\" => here\n"
        << first
        << "    ensure Host \"web\" => web\n      addresses <- addresses\n      port <- port\n"
           "      user <- \"root\"\n      identity <- key\n      known_hosts <- known\n      @teardown preserve\n"
        << lines;
    // The second -d still names the scratch folder, so the hosts.envs of WriteEnvs serves the
    // custom script too.
    std::vector<std::string> argv = Argv(args);
    argv[5] = scripts;  // in place of the example's scripts
    remote::ProcessResult r = remote::RunProcess(argv);
    return {r.status, r.out, r.err};
  }

  // Holds the lock of the root on host i (as another run would) until Release. It returns
  // once the holder has the lock, which it says on its output.
  pid_t HoldLock(int i) const {
    const std::string said = hosts->Scratch() + "/held-" + std::to_string(i);
    // nsenter enters the host's mount namespace, where root names that host's directory. flock
    // runs sh only when it has the lock, so the word held proves it. The root must already exist
    // there, since flock makes a plain file of a missing path; the tests deploy once before they
    // call this.
    std::vector<std::string> hold = {"nsenter", "--mount=/proc/" + std::to_string(hosts->Pid(i)) + "/ns/mnt",
                                     "--",      "flock",
                                     root,      "sh",
                                     "-c",      "echo held; exec sleep 60"};
    std::vector<char*> c;
    for (std::string& a : hold) c.push_back(a.data());
    c.push_back(nullptr);
    // Its own process group, away from our output, so that it goes entirely when killed.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group whose id is the child's own pid, so the returned holder is at once
    // the process and the group that Release kills.
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, said.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
    pid_t holder = 0;
    EXPECT_EQ(posix_spawnp(&holder, c[0], &quiet, &attr, c.data(), environ), 0);
    posix_spawnattr_destroy(&attr);
    posix_spawn_file_actions_destroy(&quiet);
    bool held = false;
    // 1500 tries of 20 ms are the 30 s of the message below. The holder's sleep lasts 60 s, after
    // which the lock is free even without Release.
    for (int tries = 0; tries < 1500 && !held; tries++) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      std::ifstream in(said);
      std::string word;
      held = (in >> word) && word == "held";
    }
    EXPECT_TRUE(held) << "the lock on host " << i << " was not taken within 30 s";
    return holder;
  }
  // The minus sign addresses the holder's process group. The sleep under flock inherited the
  // locked descriptor, so killing flock alone would leave the lock held. waitpid then collects the
  // holder, so no zombie stays.
  static void Release(pid_t holder) {
    ::kill(-holder, SIGKILL);
    ::waitpid(holder, nullptr, 0);
  }

  std::vector<std::string> Summary(const Outcome& run) const { return LinesWith(run.out, "fleet: "); }
  std::string Line(int i, const std::string& what) const { return "fleet: web " + hosts->Address(i) + ": " + what; }
  // %Y has whole seconds only; the inode number also shows a file that was replaced by a new one
  // within the same second.
  std::string Stat(int i, const std::string& path) const { return hosts->On(i, {"stat", "-c", "%i %Y", path}); }

  // googletest makes a new fixture object for each test, so a host stopped or given another key by
  // one test is not seen by the next.
  std::unique_ptr<fleettest::SshHosts> hosts;
  std::string work, tmp, root;
};

// Four runs on the same hosts, each starting from what the one before left, so their order
// matters.
TEST_F(FleetDeploy, CreatesRerunsUnchangedPicksUpOneChangeAndTearsDown) {
  Outcome first = Deploy();
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_EQ(Summary(first), (std::vector<std::string>{Line(0, "changed"), Line(1, "changed"), Line(2, "changed")}));
  const std::string index = Slurp(work + "/content/index.html");
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(hosts->Read(i, root + "/index.html"), index);
    EXPECT_EQ(hosts->Read(i, root + "/css/site.css"), Slurp(work + "/content/css/site.css"));
    EXPECT_NE(hosts->Read(i, root + "/policy.json").find("\"site:Read\""), std::string::npos);
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%a", root}), "755\n");
  }
  EXPECT_EQ(LinesWith(first.out, "site deployed to"), std::vector<std::string>{"site deployed to " + root + " on web"});
  // The three are index.html, css/site.css and blog/first.html. The policy file comes from another
  // line of the script and is not counted as copied.
  EXPECT_NE(first.err.find("local: web " + hosts->Address(1) + ": copied into " + root + ": 3 written, 0 unchanged"),
            std::string::npos);

  const std::string before = Stat(2, root + "/blog/first.html");
  Outcome again = Deploy();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Summary(again),
            (std::vector<std::string>{Line(0, "unchanged"), Line(1, "unchanged"), Line(2, "unchanged")}));
  EXPECT_EQ(Stat(2, root + "/blog/first.html"), before);

  std::ofstream(work + "/content/index.html") << "<h1>changed</h1>\n";
  Outcome changed = Deploy();
  ASSERT_EQ(changed.status, 0) << changed.err;
  EXPECT_EQ(Summary(changed), (std::vector<std::string>{Line(0, "changed"), Line(1, "changed"), Line(2, "changed")}));
  // The new page has 17 bytes: 4 for the opening tag, 7 for the word, 5 for the closing tag and 1
  // for the newline. The unchanged pages add nothing to the count.
  EXPECT_NE(changed.err.find("copied into " + root + ": 1 written, 2 unchanged, 17 bytes"), std::string::npos);
  EXPECT_EQ(hosts->Read(1, root + "/index.html"), "<h1>changed</h1>\n");
  EXPECT_EQ(Stat(2, root + "/blog/first.html"), before);

  Outcome down = Deploy({"--teardown", "fleet"});
  ASSERT_EQ(down.status, 0) << down.err;
  for (int i = 0; i < 3; i++) EXPECT_FALSE(hosts->Exists(i, root)) << i;
  EXPECT_NE(down.err.find("local: web " + hosts->Address(2) + ": removed " + root + " and everything in it"),
            std::string::npos);
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private folder was left behind";
}

TEST_F(FleetDeploy, AHostStoppedMidRunFailsAloneAndARerunConverges) {
  ASSERT_EQ(Deploy().status, 0);
  std::ofstream(work + "/content/index.html") << "<h1>second</h1>\n";
  // Host 1 is held up at its pour by a lock on its destination; the others go on, and the
  // host is stopped while the run waits for it.
  pid_t holder = HoldLock(1);
  pid_t run = Start();
  // Waits until both other hosts have the new page, for 30 s at most, so that host 1 is stopped
  // while it alone still waits for its pour.
  for (int tries = 0; tries < 1500; tries++) {
    if (hosts->Read(0, root + "/index.html") == "<h1>second</h1>\n" &&
        hosts->Read(2, root + "/index.html") == "<h1>second</h1>\n")
      break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // Stopped before the lock is released: the other way round, host 1 could take the lock and
  // finish its pour, and nothing would fail.
  hosts->Stop(1);
  Release(holder);
  Outcome stopped = Wait(run);
  EXPECT_EQ(stopped.status, 1);
  std::vector<std::string> summary = Summary(stopped);
  ASSERT_EQ(summary.size(), 3u) << stopped.out;
  EXPECT_EQ(summary[0], Line(0, "changed"));
  EXPECT_EQ(summary[1].rfind(Line(1, "failed: cannot copy into " + root + ": "), 0), 0u) << summary[1];
  EXPECT_EQ(summary[2], Line(2, "changed"));
  EXPECT_NE(stopped.err.find("local: web " + hosts->Address(1) + ": cannot copy into"), std::string::npos);

  ASSERT_TRUE(hosts->Start(1));  // back, with an empty root
  Outcome rerun = Deploy();
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  // Host 1 lost its root and gets everything again, while hosts 0 and 2 already have the second
  // page from the run that failed, so nothing is left to do there.
  EXPECT_EQ(Summary(rerun), (std::vector<std::string>{Line(0, "unchanged"), Line(1, "changed"), Line(2, "unchanged")}));
  EXPECT_EQ(hosts->Read(1, root + "/index.html"), "<h1>second</h1>\n");
}

TEST_F(FleetDeploy, AChangedKeyOrAnUnreachableAddressFailsThatHostOnly) {
  ASSERT_TRUE(hosts->ChangeKey(1));
  // The fourth address is a loopback one where no sshd listens on the port, so ssh is refused at
  // once instead of waiting for a timeout.
  WriteEnvs({hosts->Address(0), hosts->Address(1), hosts->Address(2), "127.0.0.254"});
  Outcome run = Deploy();
  EXPECT_EQ(run.status, 1);
  EXPECT_EQ(Summary(run), (std::vector<std::string>{
                              Line(0, "changed"), Line(1, "failed: cannot connect: Host key verification failed."),
                              Line(2, "changed"),
                              "fleet: web 127.0.0.254: failed: cannot connect: ssh: connect to host 127.0.0.254 port " +
                                  std::to_string(hosts->Port()) + ": Connection refused"}));
  EXPECT_FALSE(hosts->Exists(1, root));
  EXPECT_EQ(hosts->Read(2, root + "/index.html"), Slurp(work + "/content/index.html"));
  EXPECT_NE(run.err.find("local: web " + hosts->Address(1) + ": cannot connect: Host key verification failed."),
            std::string::npos);
}

TEST_F(FleetDeploy, AStopAfterRemoteStepsStillEndsTheConnectionsAndSaysWhatChanged) {
  WriteEnvs({hosts->Address(0)});
  // The first Directory line works on the host and succeeds; the second has no host, so it is made
  // here, under /proc, where it fails. The run has then changed a machine and must stop before its
  // normal end.
  Outcome run = DeployScript("    ensure Directory \"there\" => there\n      host <- web\n      path <- \"" + root +
                             "\"\n      @teardown delete\n"
                             // Missing when examined, and impossible to make: the run stops there.
                             "    ensure Directory \"local\" => local\n      path <- \"/proc/morvel-fleet-test/sub\"\n"
                             "      @teardown delete\n");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_NE(run.err.find("local: cannot create the directory /proc/morvel-fleet-test"), std::string::npos) << run.err;
  EXPECT_EQ(Summary(run), std::vector<std::string>{Line(0, "changed")});
  EXPECT_TRUE(hosts->Exists(0, root));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private folder was left behind";
  // The text searched for holds this test's own tmp, so ssh masters of other tests going on at the
  // same time do not count.
  EXPECT_FALSE(Running("ControlPath=" + tmp)) << "an ssh master is still running";
}

// A run ends in one order whichever part ran first: the copy on this machine (here its first
// part) is settled and its summary logged before the fleet is ended, whose failed machine then
// gives the exit status.
TEST_F(FleetDeploy, ACopyHereBeforeAFailedFleetStillLogsItsSummary) {
  WriteEnvs({hosts->Address(0), "127.0.0.254"});
  const std::string mine = work + "/mine";
  // The lines begin in target fleet and then open a target of their own, here, which is written
  // second but named first in the arguments.
  Outcome run = DeployScriptWith("", "    ensure Directory \"there\" => there\n      host <- web\n      path <- \"" +
                                         root + "\"\n      @teardown delete\n"
                                         "  target here\n    env \"PWD\" => here\n"
                                         "    ensure Directory \"mine\" => mine\n      path <- \"" + mine +
                                         "\"\n      @teardown delete\n    files.dir here \"content\" => content\n"
                                         "    files.copy content mine\n",
                                 {"here", "fleet"});
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(Summary(run), (std::vector<std::string>{
                              Line(0, "changed"),
                              "fleet: web 127.0.0.254: failed: cannot connect: ssh: connect to host 127.0.0.254 port " +
                                  std::to_string(hosts->Port()) + ": Connection refused"}));
  const size_t copied = run.err.find("local: copied into " + mine + ": 3 written, 0 unchanged");
  EXPECT_NE(copied, std::string::npos) << run.err;
  // The copy's summary comes after everything the fleet's line logged.
  EXPECT_LT(run.err.find("local: web 127.0.0.254: cannot connect"), copied) << run.err;
  EXPECT_EQ(Slurp(mine + "/index.html"), Slurp(work + "/content/index.html"));
  EXPECT_TRUE(fs::is_empty(tmp)) << "the private folder was left behind";
}

TEST_F(FleetDeploy, PermissionBitsAndSkippedSourcesFollowTheLocalRules) {
  WriteEnvs({hosts->Address(0), hosts->Address(1)});
  // index.html gets execute bits and the style sheet keeps its own mode, so the check below shows
  // 755 for one and 644 for the other.
  fs::permissions(work + "/content/index.html", fs::perms(0755));
  ASSERT_EQ(::mkfifo((work + "/content/pipe").c_str(), 0644), 0);
  // Named as the module's temporaries: a machine's sweep would take it for a leftover.
  std::ofstream(work + "/content/css/.morvel-abcdefabcdef.tmp") << "not a temporary\n";
  // An empty argument leaves the fileMode line out, so the default rules apply; otherwise the
  // given mode is fixed for every copied file.
  auto copyInto = [&](const std::string& fileMode) {
    return DeployScript("    ensure Directory \"site\" => dir\n      host <- web\n      path <- \"" + root + "\"\n" +
                        (fileMode.empty() ? "" : "      fileMode <- \"" + fileMode + "\"\n") +
                        "      @teardown delete\n    files.dir here \"content\" => content\n"
                        "    files.copy content dir\n");
  };
  Outcome first = copyInto("");
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  EXPECT_NE(first.err.find("local: skipped " + work + "/content/pipe: a named pipe"), std::string::npos) << first.err;
  EXPECT_NE(first.err.find("local: skipped " + work +
                           "/content/css/.morvel-abcdefabcdef.tmp: a name this module keeps for its temporary files"),
            std::string::npos)
      << first.err;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%a", root + "/index.html", root + "/css/site.css"}), "755\n644\n");
    EXPECT_FALSE(hosts->Exists(i, root + "/pipe"));
    EXPECT_FALSE(hosts->Exists(i, root + "/css/.morvel-abcdefabcdef.tmp"));
  }
  // A replaced file keeps the mode an operator gave it.
  hosts->On(1, {"chmod", "0600", root + "/index.html"});
  // Rewriting keeps the source's 0755, so the 600 found below can only come from the file that was
  // replaced on the host.
  std::ofstream(work + "/content/index.html") << "<h1>new</h1>\n";
  ASSERT_EQ(copyInto("").status, 0);
  EXPECT_EQ(hosts->On(1, {"stat", "-c", "%a", root + "/index.html"}), "600\n");
  EXPECT_EQ(hosts->Read(1, root + "/index.html"), "<h1>new</h1>\n");
  // A fixed mode reaches every file, the unchanged ones included, and says so.
  Outcome fixed = copyInto("0640");
  ASSERT_EQ(fixed.status, 0) << fixed.err;
  // The style sheet's content has not changed since the first copy; it is named here for its mode
  // alone.
  EXPECT_NE(fixed.err.find("local: web " + hosts->Address(0) + ": set the mode of " + root + "/css/site.css to 0640"),
            std::string::npos)
      << fixed.err;
  EXPECT_EQ(Summary(fixed), (std::vector<std::string>{Line(0, "changed"), Line(1, "changed")}));
  // On host 1 this takes index.html from the operator's 0600 to 0640: a fixed mode wins where the
  // default would have kept it.
  for (int i = 0; i < 2; i++)
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%a", root + "/index.html", root + "/blog/first.html"}), "640\n640\n");
  EXPECT_EQ(Summary(copyInto("0640")), (std::vector<std::string>{Line(0, "unchanged"), Line(1, "unchanged")}));
}

// A pour sends the source files from where they are: this machine gets no copy of the tree, a
// plan none either, so the private folder fits in a tmpfs far smaller than the tree. Links are
// sent as the files they point to, directories that hold no file arrive too, and a tree of
// nothing but directories (which no source file shows the folder of) is sent as well.
TEST_F(FleetDeploy, APourCopiesNothingOnThisMachine) {
  const std::string small = tmp + "-small";
  fs::create_directories(small);
  // 1 MiB is sixteen times the 64 KiB of the tmpfs below, so a copy of this file alone would fill
  // it.
  std::ofstream(work + "/content/big.bin") << std::string(1 << 20, 'x');
  // Outside content, so its text can arrive only by following the link.
  std::ofstream(work + "/outside.txt") << "pointed at\n";
  fs::create_symlink(work + "/outside.txt", work + "/content/link.txt");
  fs::create_directories(work + "/content/empty/deeper");
  fs::create_directories(work + "/dirs/only/these");
  // Like DeployScript, but the program runs under unshare and a small shell script. There sh is $0
  // and small is $1, the mount point; shift drops it and exec runs the remaining arguments as they
  // are, so nothing in them is quoted or split again.
  auto inSmallTmp = [&](const std::string& from, const std::vector<std::string>& args) {
    const std::string scripts = hosts->Scratch() + "/custom";
    fs::create_directories(scripts);
    std::ofstream(scripts + "/custom.mrvl")
        << "  target fleet\n    env \"FLEET_ADDRESSES\" => addresses\n    env \"FLEET_PORT\" => port\n"
           "    env \"FLEET_KEY\" => key\n    env \"FLEET_KNOWN_HOSTS\" => known\n    env \"PWD\" => here\n"
           "    ensure Host \"web\" => web\n      addresses <- addresses\n      port <- port\n"
           "      user <- \"root\"\n      identity <- key\n      known_hosts <- known\n      @teardown preserve\n"
           "    ensure Directory \"site\" => dir\n      host <- web\n      path <- \"" + root + "\"\n"
           "      @teardown delete\n    files.dir here \"" + from + "\" => content\n    files.copy content dir\n";
    std::vector<std::string> argv = Argv(args);
    argv[2] = "TMPDIR=" + small;
    argv[5] = scripts;
    // A tmpfs of 64 KiB at TMPDIR, in a mount namespace of the program's own.
    argv.insert(argv.begin(), {"unshare", "--mount", "--propagation", "private", "sh", "-c",
                               "mount -t tmpfs -o size=64k tmpfs \"$1\" && shift && exec \"$@\"", "sh", small});
    remote::ProcessResult r = remote::RunProcess(argv);
    return Outcome{r.status, r.out, r.err};
  };
  // The first call does two jobs: it tests the plan in the small TMPDIR, and its error output
  // tells whether unshare and mount work here at all; without them the test is skipped, not
  // failed.
  Outcome probe = inSmallTmp("content", {"--plan", "fleet"});
  if (probe.err.find("unshare") != std::string::npos || probe.err.find("mount:") != std::string::npos)
    GTEST_SKIP() << "cannot mount a tmpfs in a mount namespace here: " << probe.err;
  EXPECT_EQ(probe.status, 0) << probe.out << probe.err;
  EXPECT_NE(probe.out.find("files to write"), std::string::npos) << probe.out;
  Outcome first = inSmallTmp("content", {"fleet"});
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(hosts->Read(i, root + "/big.bin").size(), size_t{1} << 20);
    // stat does not follow links without -L, so a link that arrived as a link would be called a
    // symbolic link here.
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%F", root + "/link.txt"}), "regular file\n");
    EXPECT_EQ(hosts->Read(i, root + "/link.txt"), "pointed at\n");
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%F %a", root + "/empty/deeper"}), "directory 755\n");
    EXPECT_EQ(hosts->Read(i, root + "/index.html"), Slurp(work + "/content/index.html"));
  }
  Outcome again = inSmallTmp("content", {"fleet"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Summary(again), (std::vector<std::string>{Line(0, "unchanged"), Line(1, "unchanged"), Line(2, "unchanged")}));
  Outcome dirs = inSmallTmp("dirs", {"fleet"});
  ASSERT_EQ(dirs.status, 0) << dirs.out << dirs.err;
  for (int i = 0; i < 3; i++) EXPECT_TRUE(hosts->Exists(i, root + "/only/these"));
}

// Every entry of the root on host i with its inode, modification time, mode and content.
std::string FleetDeploy_Snapshot(const fleettest::SshHosts& hosts, int i, const std::string& root) {
  // A fixed text for a missing root, so two snapshots without one are equal and no error text of
  // find is compared.
  if (!hosts.Exists(i, root)) return "(no root)";
  // Access times are left out, because examining a tree may move them. Inode and modification time
  // show a rewrite even with equal content, md5sum an edit that put the time back. The list is not
  // sorted: find is expected to give an untouched tree in the same order again.
  return hosts.On(i, {"find", root, "-printf", "%p %y %i %T@ %m %s\n"}) +
         hosts.On(i, {"find", root, "-type", "f", "-exec", "md5sum", "{}", "+"});
}

TEST_F(FleetDeploy, APlanSaysWhatTheRunThenDoesOnEachMachineAndChangesNothing) {
  auto snapshots = [&] {
    std::vector<std::string> all;
    for (int i = 0; i < 3; i++) all.push_back(FleetDeploy_Snapshot(*hosts, i, root));
    return all;
  };
  auto has = [](const Outcome& o, const std::string& line) { return LinesWith(o.out, line).size() == 1; };
  const std::string m0 = "web " + hosts->Address(0) + ": ", m1 = "web " + hosts->Address(1) + ": ",
                    m2 = "web " + hosts->Address(2) + ": ";

  // Before the first deployment: everything is created on every machine.
  Outcome plan = Deploy({"--plan", "fleet"});
  ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
  // Three files in two directories, blog and css; the root is not among the two, being the
  // Directory line's own creation.
  for (const std::string& m : {m0, m1, m2}) {
    EXPECT_TRUE(has(plan, "      " + m + "mode: (none) -> 0755")) << plan.out;
    EXPECT_TRUE(has(plan, "      " + m + "files to write: 3")) << plan.out;
    EXPECT_TRUE(has(plan, "      " + m + "directories to create: 2")) << plan.out;
    EXPECT_TRUE(has(plan, "      " + m + "documents that differ: 1")) << plan.out;
  }
  // The numbers after fleet.mrvl are line numbers of the example script: moving its lines changes
  // what this test and the record's test expect.
  EXPECT_TRUE(has(plan, "  + Directory site (fleet.mrvl:23)")) << plan.out;
  EXPECT_TRUE(has(plan, "  ~ files.copy content dir (fleet.mrvl:29)")) << plan.out;
  EXPECT_TRUE(has(plan, "  + PolicyFile grants (fleet.mrvl:33)")) << plan.out;
  // Five lines are counted: Directory and PolicyFile to create, files.copy and one more to change,
  // one unchanged. The check after the drift counts the same five as 2 to change and 3 unchanged.
  EXPECT_TRUE(has(plan, "Plan: 2 to create, 2 to change, 0 to remove, 1 unchanged.")) << plan.out;
  EXPECT_EQ(LinesWith(plan.out, "  ? ").size(), 0u) << plan.out;
  // A check ends with 3 when something would change, with 0 when nothing would, as below, and with
  // 1 when a machine could not be examined.
  EXPECT_EQ(Deploy({"--check", "fleet"}).status, 3);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(hosts->Exists(i, root));

  ASSERT_EQ(Deploy().status, 0);
  // An unchanged fleet: nothing to show, and the check says so.
  std::vector<std::string> deployed = snapshots();
  Outcome check = Deploy({"--check", "fleet"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_TRUE(has(check, "  nothing would change")) << check.out;
  EXPECT_EQ(snapshots(), deployed);

  // One file changed on machine 1, the mode of the root on machine 2: the plan names them.
  hosts->On(1, {"sh", "-c", "echo changed >\"$0\"", root + "/index.html"});
  // Each of the two machines drifts in a way of its own, so the plan has to tell them apart:
  // content on machine 1, the root's mode on machine 2.
  hosts->On(2, {"chmod", "0700", root});
  std::vector<std::string> drifted = snapshots();
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "fleet"},
                                               {"--plan", "--teardown", "fleet"},
                                               {"--check", "--json", "fleet"}}) {
    Outcome o = Deploy(args);
    EXPECT_NE(o.status, 1) << o.out << o.err;
    EXPECT_EQ(snapshots(), drifted) << "a plan changed a machine: " << args[0] << " " << args[1];
  }
  check = Deploy({"--check", "fleet"});
  EXPECT_EQ(check.status, 3) << check.out << check.err;
  EXPECT_TRUE(has(check, "  ~ Directory site (fleet.mrvl:23)")) << check.out;
  EXPECT_TRUE(has(check, "      " + m2 + "mode: 0700 -> 0755")) << check.out;
  EXPECT_TRUE(has(check, "      " + m1 + "files to write: 1")) << check.out;
  EXPECT_TRUE(has(check, "        index.html")) << check.out;
  // Six spaces and the machine's name begin its fields and lists; a machine without any is not
  // mentioned.
  EXPECT_EQ(check.out.find("      " + m0), std::string::npos) << "machine 0 has not changed: " << check.out;
  EXPECT_TRUE(has(check, "Plan: 0 to create, 2 to change, 0 to remove, 3 unchanged.")) << check.out;
  Outcome json = Deploy({"--check", "--json", "fleet"});
  EXPECT_EQ(json.status, 3);
  EXPECT_NE(json.out.find("\"title\": \"" + m1 + "files to write\""), std::string::npos) << json.out;
  EXPECT_NE(json.out.find("\"name\": \"" + m2 + "mode\""), std::string::npos) << json.out;

  // The run does what the plan said: machines 1 and 2 change, machine 0 does not.
  Outcome run = Deploy();
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(Summary(run), (std::vector<std::string>{Line(0, "unchanged"), Line(1, "changed"), Line(2, "changed")}));
  EXPECT_NE(run.err.find("local: " + m1 + "copied into " + root + ": 1 written, 2 unchanged"), std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("local: " + m2 + "set the mode of " + root + " to 0755"), std::string::npos) << run.err;
  EXPECT_EQ(Deploy({"--check", "fleet"}).status, 0);

  // A teardown plan: the policy file goes first, so the directory's list does not hold it.
  Outcome down = Deploy({"--plan", "--teardown", "fleet"});
  ASSERT_EQ(down.status, 0) << down.out << down.err;
  EXPECT_TRUE(has(down, "  - PolicyFile grants (fleet.mrvl:33)")) << down.out;
  EXPECT_TRUE(has(down, "  - Directory site (fleet.mrvl:23)")) << down.out;
  // Three files and the directories blog and css make 5. The policy file would be the sixth.
  for (const std::string& m : {m0, m1, m2}) EXPECT_TRUE(has(down, "      " + m + "entries to remove: 5")) << down.out;
  // The search starts at the Directory entry, since policy.json may stand in the PolicyFile entry
  // before it. That the entry exists is checked above; without it the search would start past the
  // end and find nothing.
  EXPECT_EQ(down.out.find("policy.json", down.out.find("  - Directory site (fleet.mrvl:23)")), std::string::npos)
      << down.out;
  ASSERT_EQ(Deploy({"--teardown", "fleet"}).status, 0);
  for (int i = 0; i < 3; i++) EXPECT_FALSE(hosts->Exists(i, root));
  EXPECT_EQ(Deploy({"--check", "--teardown", "fleet"}).status, 0);
}

TEST_F(FleetDeploy, AMachineThatCannotBeExaminedIsShownAsFailedAndTheCheckFails) {
  ASSERT_EQ(Deploy().status, 0);
  hosts->Stop(2);
  Outcome check = Deploy({"--check", "fleet"});
  // 1 and not 3: what cannot be examined is a failure, even though nothing is known to differ
  // elsewhere.
  EXPECT_EQ(check.status, 1) << check.out << check.err;
  const std::string m2 = "web " + hosts->Address(2) + ": ";
  for (const char* line : {"  ~ Directory site (fleet.mrvl:23)", "  ~ files.copy content dir (fleet.mrvl:29)",
                           "  ~ PolicyFile grants (fleet.mrvl:33)"})
    EXPECT_EQ(LinesWith(check.out, std::string(line)).size(), 1u) << check.out;
  // Four entries carry it, the three above and one more: a machine that failed at the first line
  // is still named in each later one instead of passing for unchanged.
  EXPECT_EQ(LinesWith(check.out, "      " + m2 + "cannot be examined: 1").size(), 4u) << check.out;
  EXPECT_EQ(LinesWith(check.out, "web " + hosts->Address(0)).size(), 0u) << check.out;
  EXPECT_EQ(Summary(check).back().rfind(Line(2, "failed: cannot connect"), 0), 0u) << check.out;
}

TEST_F(FleetDeploy, APlannedPourListsTheModesItWouldSetAndTheSourcesItWouldSkip) {
  const std::string lines = "    ensure Directory \"site\" => dir\n      host <- web\n      path <- \"" + root +
                            "\"\n      fileMode <- \"0640\"\n      @teardown delete\n"
                            "    files.dir here \"content\" => content\n    files.copy content dir\n";
  ASSERT_EQ(::mkfifo((work + "/content/pipe").c_str(), 0644), 0);
  Outcome first = DeployScript(lines);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  hosts->On(0, {"chmod", "0600", root + "/index.html"});
  // A change in the source concerns all three hosts, the chmod above only host 0.
  std::ofstream(work + "/content/css/site.css") << "body {}\n";
  Outcome plan = DeployScript(lines, {"--check", "fleet"});
  EXPECT_EQ(plan.status, 3) << plan.out << plan.err;
  const std::string m0 = "web " + hosts->Address(0) + ": ";
  // Only index.html counts: the style sheet on host 0 has new content to come but already the mode
  // 0640.
  EXPECT_EQ(LinesWith(plan.out, "      " + m0 + "file modes to set: 1").size(), 1u) << plan.out;
  EXPECT_EQ(LinesWith(plan.out, "        index.html").size(), 1u) << plan.out;
  EXPECT_EQ(LinesWith(plan.out, "        css/site.css").size(), 3u) << plan.out;
  // Not repeated for each machine and without a machine's name: the pipe is a matter of the
  // sources here.
  EXPECT_EQ(LinesWith(plan.out, "      sources to skip (not regular files): 1").size(), 1u) << plan.out;
  EXPECT_EQ(plan.err.find("local: skipped"), std::string::npos) << "a plan lists what it would skip: " << plan.err;
  Outcome run = DeployScript(lines);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("local: " + m0 + "set the mode of " + root + "/index.html to 0640"), std::string::npos)
      << run.err;
  // A skipped source is told, and changes nothing: the copy is unchanged.
  Outcome again = DeployScript(lines, {"--check", "fleet"});
  EXPECT_EQ(again.status, 0) << again.out;
  EXPECT_EQ(LinesWith(again.out, "      sources to skip (not regular files): 1").size(), 0u)
      << "an unchanged line is not shown: " << again.out;
}

TEST_F(FleetDeploy, WithParallelOneTheHostsAreWorkedOnOneAfterTheOther) {
  ASSERT_EQ(Deploy().status, 0);
  std::ofstream(work + "/content/index.html") << "<h1>one by one</h1>\n";
  // Host 0 comes first and is held up by its lock: with one worker, no other host may receive
  // the pour before it is released.
  pid_t holder = HoldLock(0);
  pid_t run = Start({"--parallel", "1", "fleet"});
  // Gives the other pours time to arrive if they were running next to host 0's; there is no event
  // to wait for, as the test is that nothing happens.
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  EXPECT_NE(hosts->Read(1, root + "/index.html"), "<h1>one by one</h1>\n");
  EXPECT_NE(hosts->Read(2, root + "/index.html"), "<h1>one by one</h1>\n");
  Release(holder);
  Outcome done = Wait(run);
  EXPECT_EQ(done.status, 0) << done.err;
  for (int i = 0; i < 3; i++) EXPECT_EQ(hosts->Read(i, root + "/index.html"), "<h1>one by one</h1>\n");
}

TEST_F(FleetDeploy, FindLooksOnEveryHostAndChangesNothing) {
  WriteEnvs({hosts->Address(0), hosts->Address(1), hosts->Address(2)});
  // Three different answers: a directory on host 0, a plain file on host 1, nothing on host 2.
  hosts->On(0, {"mkdir", root});
  hosts->On(1, {"touch", root});
  const std::string find =
      "    find Directory \"site\" => found\n      host <- web\n      path <- \"" + root + "\"\n    show found\n";
  Outcome run = DeployScript(find);
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(LinesWith(run.out, root), std::vector<std::string>{root});
  // A missing directory is an answer and no failure, so host 2 is unchanged; only the plain file
  // on host 1 fails its machine and gives the status 1.
  EXPECT_EQ(Summary(run), (std::vector<std::string>{Line(0, "unchanged"),
                                                    Line(1, "failed: " + root + " exists and is not a directory"),
                                                    Line(2, "unchanged")}));
  EXPECT_FALSE(hosts->Exists(2, root));
}

// A machine's failure that names a secret says (secret) in the fleet's summary too, as in its
// log line.
TEST_F(FleetDeploy, TheSummaryOfAFailedMachineHidesASecretItsReasonHolds) {
  WriteEnvs({hosts->Address(0), hosts->Address(1)});
  const std::string secret = "tok-8f3a1c";
  hosts->On(1, {"mkdir", "-p", root});
  // A plain file with the secret as its name makes host 1 fail with a reason that holds the path.
  hosts->On(1, {"touch", root + "/" + secret});
  // sensitive marks only the last part, so the reason still shows the root before the hidden word.
  const std::string lines = "    ensure Directory \"site\" => site\n      host <- web\n      path <- join [\"" + root +
                            "/\", sensitive \"" + secret + "\"]\n      @teardown preserve\n";
  Outcome run = DeployScript(lines);
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(Summary(run), (std::vector<std::string>{
                              Line(0, "changed"), Line(1, "failed: " + root + "/(secret) exists and is not a directory")}))
      << run.out;
  EXPECT_EQ(run.out.find(secret), std::string::npos) << run.out;
  EXPECT_EQ(run.err.find(secret), std::string::npos) << run.err;
}

// What a found directory holds is each machine's own answer: two machines with different bits
// and one without the directory are each described as they are (the value's description, as
// the program prints it with the values of a run that stops on a script error).
TEST_F(FleetDeploy, AFoundDirectoryIsDescribedPerMachine) {
  hosts->On(0, {"mkdir", "-m", "0700", root});
  hosts->On(1, {"mkdir", "-m", "0755", root});
  const std::string find = "    find Directory \"site\" => found\n      host <- web\n      path <- \"" + root +
                           "\"\n    show (found -> mode)\n";
  Outcome run = DeployScript(find);
  const std::string on = "on web ";
  EXPECT_NE(run.err.find(on + hosts->Address(0) + ": mode 0700\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(on + hosts->Address(1) + ": mode 0755\n"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(on + hosts->Address(2) + ": missing\n"), std::string::npos) << run.err;
  EXPECT_EQ(LinesWith(run.out, "fleet: "), (std::vector<std::string>{Line(0, "unchanged"), Line(1, "unchanged"),
                                                                     Line(2, "unchanged")}));
  EXPECT_FALSE(hosts->Exists(2, root));
}

TEST_F(FleetDeploy, AnUnchangedRunWritesNothingOnAnyMachine) {
  ASSERT_EQ(Deploy().status, 0);
  // The root's times move when anything is created or removed in it, a temporary included.
  auto times = [&](int i) { return hosts->On(i, {"stat", "-c", "%n %i %y %z", root, root + "/policy.json"}); };
  std::vector<std::string> first;
  // Taken after the first deployment, so its own writes are not counted. The change time among
  // them moves even when a write is covered up by setting the old modification time.
  for (int i = 0; i < 3; i++) first.push_back(times(i));
  Outcome again = Deploy();
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Summary(again),
            (std::vector<std::string>{Line(0, "unchanged"), Line(1, "unchanged"), Line(2, "unchanged")}));
  for (int i = 0; i < 3; i++) EXPECT_EQ(times(i), first[i]) << "machine " << i << " was written to";
}

TEST_F(FleetDeploy, AMachineWhoseLockIsHeldSaysWhoItWaitsFor) {
  WriteEnvs({hosts->Address(0)});
  ASSERT_EQ(Deploy().status, 0);
  std::ofstream(work + "/content/index.html") << "<h1>waited</h1>\n";
  pid_t holder = HoldLock(0);
  pid_t run = Start();
  const std::string waiting = "local: web " + hosts->Address(0) + ": waiting for " + root + ": ";
  bool told = false;
  // Polls the file the running program writes to. The lock is let go only after the message has
  // been seen or 30 s have passed.
  for (int tries = 0; tries < 1500 && !told; tries++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    told = Slurp(work + "/err").find(waiting) != std::string::npos;
  }
  EXPECT_TRUE(told) << "said nothing while it waited: " << Slurp(work + "/err");
  Release(holder);
  Outcome done = Wait(run);
  EXPECT_EQ(done.status, 0) << done.err;
  std::string line = done.err.substr(done.err.find(waiting));
  line = line.substr(0, line.find('\n'));
  // nsenter replaces itself by flock in the same process, so the pid returned by the spawn is the
  // one of flock.
  EXPECT_EQ(line, waiting + "process " + std::to_string(holder) + " (flock) is changing it");
  EXPECT_EQ(done.err.find(waiting, done.err.find(waiting) + 1), std::string::npos) << "told more than once: " << done.err;
  EXPECT_EQ(hosts->Read(0, root + "/index.html"), "<h1>waited</h1>\n");
}

TEST_F(FleetDeploy, TemporariesOfInterruptedRunsAreRemovedByTheNextRun) {
  WriteEnvs({hosts->Address(0), hosts->Address(1)});
  ASSERT_EQ(Deploy().status, 0);
  // What a killed rsync, a killed policy write and a killed local run leave; and an
  // operator's file that only looks like one.
  const std::vector<std::string> left = {root + "/blog/.first.html.Ab3dEf", root + "/.policy.json.morvel-Xy12Zq",
                                         root + "/css/.morvel-abcdefgh0123.tmp"};
  for (const std::string& path : left) hosts->On(1, {"install", "-m", "0600", "/dev/null", path});
  // The same shape as the first leftover, a dot, a page's name and six letters, but with mode 0644
  // where the leftovers have 0600. It must survive.
  hosts->On(1, {"install", "-m", "0644", "/dev/null", root + "/.index.html.backup"});
  Outcome plan = Deploy({"--check", "fleet"});
  EXPECT_EQ(plan.status, 3) << plan.out << plan.err;
  EXPECT_EQ(LinesWith(plan.out, "      web " + hosts->Address(1) + ": temporary files to remove: 3").size(), 1u)
      << plan.out;
  Outcome run = Deploy();
  ASSERT_EQ(run.status, 0) << run.err;
  for (const std::string& path : left) {
    EXPECT_FALSE(hosts->Exists(1, path)) << path;
    EXPECT_NE(run.err.find("local: web " + hosts->Address(1) + ": removed " + path + ", left behind by an interrupted run"),
              std::string::npos)
        << run.err;
  }
  EXPECT_TRUE(hosts->Exists(1, root + "/.index.html.backup"));
  // No content differs on host 1; removing the three leftovers is enough to call it changed.
  EXPECT_EQ(Summary(run), (std::vector<std::string>{Line(0, "unchanged"), Line(1, "changed")}));
  EXPECT_EQ(Deploy({"--check", "fleet"}).status, 0);
}

TEST_F(FleetDeploy, ATeardownKeepsAFileSystemMountedInsideAndItsPlanSaysSo) {
  WriteEnvs({hosts->Address(0)});
  ASSERT_EQ(Deploy().status, 0);
  if (hosts->On(0, {"mount", "-t", "tmpfs", "tmpfs", root + "/blog"}).rfind("<failed", 0) == 0)
    GTEST_SKIP() << "cannot mount inside the host's namespace here";
  hosts->On(0, {"touch", root + "/blog/held"});
  Outcome plan = Deploy({"--plan", "--teardown", "fleet"});
  ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
  EXPECT_EQ(LinesWith(plan.out, "      web " + hosts->Address(0) + ": mount points to keep: 1").size(), 1u) << plan.out;
  EXPECT_EQ(plan.out.find("blog/held"), std::string::npos) << "a plan lists what is inside a mount: " << plan.out;
  Outcome down = Deploy({"--teardown", "fleet"});
  EXPECT_EQ(down.status, 0) << down.err;
  EXPECT_NE(down.err.find("local: web " + hosts->Address(0) + ": kept " + root + "/blog: it is a mount point"),
            std::string::npos)
      << down.err;
  EXPECT_TRUE(hosts->Exists(0, root + "/blog/held"));
  EXPECT_FALSE(hosts->Exists(0, root + "/index.html"));
  hosts->On(0, {"umount", root + "/blog"});
}

TEST_F(FleetDeploy, APolicyFileWhoseDirIsALinkIsRefused) {
  WriteEnvs({hosts->Address(0)});
  const std::string elsewhere = hosts->Root() + "/elsewhere", link = hosts->Root() + "/link";
  hosts->On(0, {"mkdir", elsewhere});
  // The link leads to a real directory, so only a refusal keeps the file from being written there.
  hosts->On(0, {"ln", "-s", elsewhere, link});
  Outcome run = DeployScript("    ensure PolicyFile \"grants\" => grants\n      host <- web\n      dir <- \"" + link +
                             "\"\n      file <- \"policy.json\"\n      @teardown delete\n");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  EXPECT_EQ(Summary(run), std::vector<std::string>{Line(0, "failed: " + link + " is a symbolic link; refusing to follow it")});
  EXPECT_FALSE(hosts->Exists(0, elsewhere + "/policy.json")) << "written through the link";
}

TEST_F(FleetDeploy, ARootFullOfShellCharactersIsDeployedAsThatPath) {
  // A dash at the start, a space, both kinds of quotes, a command substitution, backquotes, a
  // semicolon and a star: each could change the meaning of a command if the path passed a shell
  // unquoted or a program took it for an option.
  root = hosts->Root() + "/-x it's \"$(touch pwned)\" `id` ; *";
  WriteEnvs({hosts->Address(0), hosts->Address(1)});
  Outcome run = Deploy();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  for (int i = 0; i < 2; i++) {
    EXPECT_EQ(hosts->Read(i, root + "/blog/first.html"), Slurp(work + "/content/blog/first.html"));
    EXPECT_TRUE(hosts->Exists(i, root + "/policy.json"));
    // One entry with exactly this name: a path split or expanded anywhere on the way would have
    // left others beside it.
    EXPECT_EQ(hosts->On(i, {"ls", hosts->Root()}), "-x it's \"$(touch pwned)\" `id` ; *\n");
    EXPECT_FALSE(hosts->Exists(i, "/root/pwned"));
  }
  EXPECT_EQ(Deploy({"--teardown", "fleet"}).status, 0);
  EXPECT_FALSE(hosts->Exists(0, root));
}

// A root whose name holds an escape sequence and a byte that is not UTF-8 is deployed as
// those bytes; the log and the summary that name it show it escaped, one line per machine.
TEST_F(FleetDeploy, ARootWithControlCharactersIsNamedEscaped) {
  root = hosts->Root() + "/site\x1b[2J\xe9";
  // Each such byte is shown as a backslash, a hash sign and three octal digits: 0x1b is 27, or
  // 033, and 0xe9 is 233, or 351.
  const std::string shown = hosts->Root() + "/site\\#033[2J\\#351";
  WriteEnvs({hosts->Address(0), hosts->Address(1)});
  // A plain file in the way makes host 1 fail, so that a reason with the path gets into the
  // summary; host 0 deploys.
  hosts->On(1, {"touch", root});
  Outcome run = Deploy();
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  std::vector<std::string> summary = Summary(run);
  ASSERT_EQ(summary.size(), 2u) << run.out;
  EXPECT_EQ(summary[0], Line(0, "changed"));
  EXPECT_EQ(summary[1].rfind(Line(1, "failed: "), 0), 0u) << summary[1];
  EXPECT_NE(summary[1].find(shown), std::string::npos) << summary[1];
  for (const std::string& line : summary) EXPECT_EQ(line.find('\x1b'), std::string::npos) << line;
  EXPECT_NE(run.out.find("site deployed to " + root + " on web\n"), std::string::npos);  // show stays raw
  EXPECT_EQ(run.err.find('\x1b'), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("local: web " + hosts->Address(1) + ": "), std::string::npos) << run.err;
  EXPECT_NE(run.err.find(shown), std::string::npos) << run.err;
  EXPECT_EQ(hosts->Read(0, root + "/blog/first.html"), Slurp(work + "/content/blog/first.html"));
}

}  // namespace

namespace {

// Script errors on Host lines and host properties: reported before anything is reached, with
// the run's status 1 and no machine contacted (so no summary).
TEST(FleetScripts, BadHostsAreReportedBeforeAnythingIsReached) {
  // The lines of a case stand before a Directory line whose host is the text web and not a Host.
  // The last case has no lines, so that line itself is the error; in the others the Host line is
  // reported.
  struct Case {
    std::string lines;
    std::string report;
  } cases[] = {
      {"    ensure Host \"web\" => web\n      addresses <- \"-oProxyCommand=id\"\n      @teardown preserve\n",
       "Host web: the address -oProxyCommand=id begins with a dash"},
      {"    ensure Host \"web\" => web\n      addresses <- [\"10.0.0.1\", \"a;b\"]\n      @teardown preserve\n",
       "Host web: the address \"a;b\" holds a character that is not allowed"},
      {"    ensure Host \"web\" => web\n      addresses <- \"10.0.0.1\"\n      port <- 0\n      @teardown preserve\n",
       "Host web: the port must be a number from 1 to 65535: 0"},
      {"    ensure Host \"web\" => web\n      addresses <- \"10.0.0.1\"\n      colour <- 1\n      @teardown preserve\n",
       "Host has no property colour (it has addresses, user, port, identity, known_hosts)"},
      {"    ensure Host \"web\" => web\n      user <- \"deploy\"\n      @teardown preserve\n",
       "Host web needs an addresses property"},
      {"    ensure Host \"web\" => web\n      addresses <- \"10.0.0.1\"\n      identity <- \"key\"\n"
       "      @teardown preserve\n",
       "the identity of Host web must be an absolute path: key"},
      {"    ensure Host \"web\" => web\n      addresses <- \"10.0.0.1\"\n      @teardown delete\n",
       "Host web: unknown teardown mode delete (a host is never torn down: use preserve)"},
      {"    ensure Host \"web\" => web\n      addresses <- \"10.0.0.1, 10.0.0.2 10.0.0.1\"\n      @teardown preserve\n",
       "Host web: the address 10.0.0.1 is listed twice"},
      {"", "the host of Directory site must be a Host"},
  };
  std::string pattern = fs::temp_directory_path().string() + "/fleetscriptsXXXXXX";
  // mkdtemp writes the name it made into pattern itself, so dir is taken only afterwards.
  ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
  const std::string dir = pattern;
  for (const Case& c : cases) {
    std::ofstream(dir + "/s.mrvl") << "  target t\n"
                                   << c.lines
                                   << "    ensure Directory \"site\" => site\n      host <- \"web\"\n"
                                      "      path <- \""
                                   << dir << "/never\"\n      @teardown delete\n";
    remote::ProcessResult r =
        remote::RunProcess({MORVEL_PROGRAM, "-d", dir, "-m", OSTREL_MODULE, "-m", LOCAL_MODULE, "t"});
    EXPECT_EQ(r.status, 1) << c.report;
    EXPECT_NE(r.out.find(c.report), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("fleet: "), std::string::npos) << r.out;
    EXPECT_FALSE(fs::exists(dir + "/never"));
  }
  fs::remove_all(dir);
}

// The run record of a fleet run (--json), against the run's own log and summary: per machine,
// each line's outcome, the counts of the pour as the machine's "copied into" log line gives
// them, and a failure's reason as the summary says it.
nlohmann::json RecordIn(const std::string& out) {
  // The record starts with a brace alone on its line. Everything from there on is parsed, so other
  // output after the record makes it invalid.
  size_t at = out.find("\n{\n");
  // The last argument turns exceptions off: malformed text, or the empty text used when no record
  // is found, gives a discarded value that the caller asks about.
  return nlohmann::json::parse(at == std::string::npos ? std::string() : out.substr(at + 1), nullptr, false);
}

// The first line with the verb in the first target, or null. The pointer leads into record, which
// must outlive it.
const nlohmann::json* LineOf(const nlohmann::json& record, const std::string& verb) {
  for (const auto& line : record["targets"][0]["lines"])
    if (line["verb"] == verb) return &line;
  return nullptr;
}

TEST_F(FleetDeploy, TheRunRecordAgreesWithTheLogAndTheSummaryOnEveryMachine) {
  WriteEnvs({hosts->Address(0), hosts->Address(1), "127.0.0.254"});
  // The first run creates everything and the second has nothing to do, so the record is held
  // against the log in both states. The unreachable third address gives status 1 each time.
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "first run" : "rerun");
    Outcome run = Deploy({"--json", "fleet"});
    EXPECT_EQ(run.status, 1) << run.out << run.err;
    nlohmann::json record = RecordIn(run.out);
    ASSERT_FALSE(record.is_discarded()) << run.out;
    // The document comes last on standard output, after the summary.
    EXPECT_LT(run.out.find("fleet: web"), run.out.find("\n{\n"));
    EXPECT_EQ(record["format_version"], 1);
    EXPECT_EQ(record["stop"]["status"], 1);
    EXPECT_TRUE(record["failed"].get<bool>());

    const nlohmann::json* dir = LineOf(record, "ensure");
    for (const auto& line : record["targets"][0]["lines"])
      if (line["kind"] == "Directory") dir = &line;
    const nlohmann::json* copy = LineOf(record, "files.copy");
    ASSERT_TRUE(dir != nullptr && copy != nullptr) << record.dump(2);
    EXPECT_EQ((*dir)["line"], 23);
    EXPECT_EQ((*dir)["outcome"], round == 0 ? "created" : "unchanged");
    std::map<std::string, std::string> dirOutcomes;
    for (const auto& m : (*dir)["machines"]) dirOutcomes[m["name"]] = m["outcome"];
    // The unreachable machine failed before the last phase: its lines name it nowhere.
    const std::string mark = round == 0 ? "created" : "unchanged";
    EXPECT_EQ(dirOutcomes, (std::map<std::string, std::string>{{"web " + hosts->Address(0), mark},
                                                                {"web " + hosts->Address(1), mark}}));
    // The machines as the summary says them, with the failure's reason.
    std::vector<std::string> summary;
    // Builds each machine's summary line again from the record; a null reason leaves out the last
    // part.
    for (const auto& m : record["machines"])
      summary.push_back("fleet: " + m["name"].get<std::string>() + ": " + m["outcome"].get<std::string>() +
                        (m["reason"].is_null() ? "" : ": " + m["reason"].get<std::string>()));
    EXPECT_EQ(summary, Summary(run));
    ASSERT_EQ(summary.size(), 3u);
    EXPECT_EQ(record["machines"][2]["outcome"], "failed");

    // The pour: the counts of every machine are those of its log line.
    const std::regex copied("local: (web [^:]+): copied into [^\n]*: (\\d+) written, (\\d+) unchanged, (\\d+) bytes");
    std::map<std::string, std::vector<long>> logged, recorded;
    for (std::sregex_iterator it(run.err.begin(), run.err.end(), copied), end; it != end; ++it)
      logged[(*it)[1]] = {std::stol((*it)[2]), std::stol((*it)[3]), std::stol((*it)[4])};
    for (const auto& m : (*copy)["machines"]) {
      ASSERT_EQ(m["copies"].size(), 1u) << m.dump();
      const auto& c = m["copies"][0];
      recorded[m["name"]] = {c["written"].get<long>(), c["unchanged"].get<long>(), c["bytes"].get<long>()};
      EXPECT_EQ(m["outcome"], round == 0 ? "changed" : "unchanged");
      EXPECT_GE(m["seconds"].get<double>(), 0.0);
    }
    EXPECT_EQ(recorded, logged);
    // Two and not three: the unreachable machine copied nothing and has no log line. This also
    // keeps two empty maps from passing as equal.
    ASSERT_EQ(logged.size(), 2u) << run.err;
    // A fixed number from outside both sources, in case log and record agree on a wrong one.
    EXPECT_EQ(logged["web " + hosts->Address(0)][0], round == 0 ? 3 : 0);
  }
}

// On a terminal (script(1) gives the run one) a fleet run shows its progress line with the
// machines done, and clears it before the summary and every log line.
TEST_F(FleetDeploy, OnATerminalTheProgressLineCountsTheMachinesDone) {
  if (::system("script --version >/dev/null 2>&1") != 0) GTEST_SKIP() << "script(1) from util-linux is not installed";
  std::string command;
  // One machine after the other: a drawing comes between the first pour done and the end.
  for (const std::string& a : Argv({"--parallel", "1", "fleet"})) {
    // script takes the command as one text for a shell, so each argument goes in single quotes,
    // and a quote inside is closed, escaped and opened again: it's becomes 'it'\''s'.
    std::string quoted = "'";
    for (char ch : a) quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    command += (command.empty() ? "" : " ") + quoted + "'";
  }
  // q leaves out script's own messages, e passes on the command's exit status, f flushes after
  // each write, and the recording itself goes to /dev/null.
  remote::ProcessResult r = remote::RunProcess({"script", "-qefc", command, "/dev/null"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string& terminal = r.out;  // standard output and error, as the terminal got them
  EXPECT_NE(terminal.find("machines done"), std::string::npos) << terminal;
  // Each drawing is cleared again before anything else is written.
  std::string drawn = std::regex_replace(terminal, std::regex("\r\033\\[Kprogress: [^\r\033\n]*(?=\r\033\\[K)"), "");
  // What is left of progress after the removal is a drawing with something else written right
  // behind it. The pattern looks ahead at the clearing sequence without taking it, since the same
  // one may begin the next drawing.
  EXPECT_EQ(drawn.find("progress: "), std::string::npos) << drawn;
  for (int i = 0; i < 3; i++) EXPECT_NE(terminal.find(Line(i, "changed") + "\r\n"), std::string::npos) << terminal;
}

}  // namespace
