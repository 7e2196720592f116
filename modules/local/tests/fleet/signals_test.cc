// Stop signals, killed runs and child environments on a fleet, with the real program against
// real sshd hosts: a run stopped by SIGINT, SIGTERM or SIGHUP while a machine is worked on
// leaves no private folder and no ssh master; a second signal ends at once, and the next run
// removes what a run ended that way (or by SIGKILL) left; ssh and rsync never see what the
// environment file set. And the sweep of private folders itself, on folders made here.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "morvel/utils/log.h"
#include "remote/private_dirs.h"
#include "remote/process.h"
#include "sshhosts.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using fleettest::Slurp;

// Waits (up to 30 s) until done holds; answers whether it did.
template <class Condition>
bool Eventually(Condition done) {
  for (int tries = 0; tries < 3000; tries++) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

using fleettest::Running;

// Names in dir that begin with prefix.
std::vector<std::string> Named(const std::string& dir, const std::string& prefix) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(dir, ignored)) {
    std::string name = entry.path().filename().string();
    if (name.rfind(prefix, 0) == 0) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

struct Outcome {
  int status = -1;  // the exit status; -1 when the program did not exit (killed by a signal)
  std::string out, err;
};

class FleetSignals : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = std::make_unique<fleettest::SshHosts>(2);
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
    work = hosts->Scratch() + "/work";
    tmp = hosts->Scratch() + "/tmp";
    rec = hosts->Scratch() + "/rec";
    for (const std::string& d : {work, tmp, rec, hosts->Scratch() + "/bin"}) fs::create_directories(d);
    fs::copy(FLEET_SITE_CONTENT, work + "/content", fs::copy_options::recursive);
    root = hosts->Root() + "/site";
    std::ofstream(hosts->Scratch() + "/hosts.envs")
        << hosts->ConnectionEnvs() << "FLEET_USER=root\nSITE_ROOT=" << root << "\nFLEET_SECRET=hunter2-token\n";
    // An ssh in front of the real one: records each call's environment and arguments, and,
    // while REC/hold exists, holds every call but a master's start or exit until it goes
    // (REC/held.PID says one is held; a SIGTERM ends it, noted in REC/term.PID, unless
    // REC/ignore-term exists).
    const std::string ssh = hosts->Scratch() + "/bin/ssh";
    std::ofstream(ssh) << "#!/bin/sh\nR=" << rec << "\n"
                       << "env > \"$R/env.$$\"; echo \"$*\" > \"$R/args.$$\"\n"
                          "case \"$*\" in *ControlMaster=yes*|*' -O exit '*) exec /usr/bin/ssh \"$@\";; esac\n"
                          "if [ -e \"$R/hold\" ]; then\n"
                          "  trap 'echo term > \"$R/term.$$\"; [ -e \"$R/ignore-term\" ] || exit 143' TERM\n"
                          "  touch \"$R/held.$$\"\n"
                          "  while [ -e \"$R/hold\" ]; do sleep 0.02 & wait $!; done\n"
                          "fi\n"
                          "exec /usr/bin/ssh \"$@\"\n";
    fs::permissions(ssh, fs::perms::owner_all);
  }

  void TearDown() override { EndHeld(); }

  // Held calls whose run ended at once: ended here, by the ids they wrote.
  void EndHeld() const {
    for (const std::string& held : Named(rec, "held.")) {
      ::kill(std::stoi(held.substr(5)), SIGKILL);
      fs::remove(rec + "/" + held);
    }
  }

  pid_t Start(bool wrapped = true) const {
    std::vector<std::string> argv = {"env",
                                     "PWD=" + work,
                                     "TMPDIR=" + tmp,
                                     "PATH=" + (wrapped ? hosts->Scratch() + "/bin:" : "") + "/usr/bin:/bin",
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
                                     LOCAL_MODULE,
                                     "fleet"};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, (work + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, (work + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    // Its own process group, as a terminal's foreground job.
    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    posix_spawnattr_setpgroup(&attr, 0);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP);
    pid_t pid = 0;
    EXPECT_EQ(posix_spawnp(&pid, c[0], &actions, &attr, c.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    return pid;
  }
  Outcome Wait(pid_t pid) const {
    int status = 0;
    ::waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(work + "/out"), Slurp(work + "/err")};
  }
  Outcome Run(bool wrapped = true) const { return Wait(Start(wrapped)); }

  void Hold(bool ignoreTerm) const {
    std::ofstream(rec + "/hold");
    if (ignoreTerm) std::ofstream(rec + "/ignore-term");
  }
  void Unhold() const {
    fs::remove(rec + "/hold");
    fs::remove(rec + "/ignore-term");
  }
  bool SomeCallHeld() const {
    return Eventually([&] { return !Named(rec, "held.").empty(); });
  }

  std::unique_ptr<fleettest::SshHosts> hosts;
  std::string work, tmp, rec, root;
};

TEST_F(FleetSignals, AStopSignalWhileAMachineIsWorkedOnEndsCleanly) {
  struct Case {
    int signal;
    const char* name;
    bool toGroup;  // to the run's process group, as a terminal's Ctrl-C
  } cases[] = {{SIGINT, "SIGINT", true}, {SIGTERM, "SIGTERM", false}, {SIGHUP, "SIGHUP", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const std::string& name : Named(rec, "")) fs::remove(rec + "/" + name);
    // Held at the first step after the masters started: mode 1 examines the root.
    Hold(false);
    pid_t run = Start();
    ASSERT_TRUE(SomeCallHeld()) << Slurp(work + "/err");
    ASSERT_EQ(Named(tmp, "morvel-fleet.").size(), 1u);
    ::kill(c.toGroup ? -run : run, c.signal);
    Outcome stopped = Wait(run);
    Unhold();
    EXPECT_EQ(stopped.status, 128 + c.signal) << stopped.err;
    EXPECT_NE(stopped.err.find(std::string("stopped by ") + c.name), std::string::npos) << stopped.err;
    // Each machine's line says the signal stopped it.
    for (int i = 0; i < hosts->Count(); i++)
      EXPECT_NE(stopped.out.find("fleet: web " + hosts->Address(i) + ": failed: stopped by " + c.name),
                std::string::npos)
          << stopped.out;
    EXPECT_FALSE(Named(rec, "term.").empty()) << "the held ssh was not ended";
    EXPECT_EQ(Named(tmp, ""), std::vector<std::string>{}) << "the private folder was left behind";
    EXPECT_TRUE(Eventually([&] { return !Running(tmp); })) << "an ssh master is still running";
    for (int i = 0; i < hosts->Count(); i++) EXPECT_FALSE(hosts->Exists(i, root)) << "host " << i;
  }
  Outcome rerun = Run();
  EXPECT_EQ(rerun.status, 0) << rerun.err;
  for (int i = 0; i < hosts->Count(); i++)
    EXPECT_EQ(hosts->Read(i, root + "/index.html"), Slurp(work + "/content/index.html")) << i;
}

TEST_F(FleetSignals, ASecondSignalEndsAtOnceAndTheNextRunRemovesWhatKilledRunsLeft) {
  // The held ssh outlives the first signal, so the run is still stopping at the second.
  Hold(true);
  pid_t first = Start();
  ASSERT_TRUE(SomeCallHeld()) << Slurp(work + "/err");
  ::kill(first, SIGTERM);
  ASSERT_TRUE(Eventually([&] { return !Named(rec, "term.").empty(); })) << "the first signal ended no child";
  ::kill(first, SIGINT);
  EXPECT_EQ(Wait(first).status, 130);
  std::vector<std::string> left = Named(tmp, "morvel-fleet.");
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].rfind("morvel-fleet." + std::to_string(first) + ".", 0), 0u) << left[0];
  EndHeld();

  // The next run removes it, and is killed outright in turn.
  pid_t killed = Start();
  ASSERT_TRUE(SomeCallHeld());
  ::kill(killed, SIGKILL);
  Outcome dead = Wait(killed);
  EXPECT_EQ(dead.status, -1);
  EXPECT_NE(dead.err.find("local: removed the private folder of an ended run: " + tmp + "/" + left[0]),
            std::string::npos)
      << dead.err;
  std::vector<std::string> leftByKill = Named(tmp, "morvel-fleet.");
  ASSERT_EQ(leftByKill.size(), 1u);
  EXPECT_NE(leftByKill[0], left[0]);
  EndHeld();

  Unhold();
  Outcome next = Run();
  EXPECT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.err.find("local: removed the private folder of an ended run: " + tmp + "/" + leftByKill[0]),
            std::string::npos)
      << next.err;
  EXPECT_EQ(Named(tmp, ""), std::vector<std::string>{});
}

TEST_F(FleetSignals, SshAndRsyncGetNoValueOfTheEnvironmentFile) {
  Outcome run = Run();
  ASSERT_EQ(run.status, 0) << run.err;
  std::vector<std::string> records = Named(rec, "env.");
  ASSERT_FALSE(records.empty());
  bool rsyncSeen = false;
  std::string calls;
  for (const std::string& record : records) {
    const std::string env = Slurp(rec + "/" + record);
    const std::string args = Slurp(rec + "/args." + record.substr(4));
    calls += args;
    rsyncSeen = rsyncSeen || args.find(" --server ") != std::string::npos;
    for (const char* set : {"FLEET_SECRET=", "FLEET_KEY=", "SITE_ROOT=", "FLEET_ADDRESSES="})
      EXPECT_EQ(env.find(set), std::string::npos) << set << " reached " << args;
    EXPECT_NE(env.find("\nPATH=" + hosts->Scratch() + "/bin:"), std::string::npos) << env;
    EXPECT_NE(env.find("\nTMPDIR=" + tmp + "\n"), std::string::npos) << env;
  }
  EXPECT_TRUE(rsyncSeen) << "no ssh started by rsync was recorded among:\n" << calls;
}

// The sweep, on folders made here as ended and live runs would leave them.
TEST(PrivateFolders, OnlyThoseOfEndedRunsOfThisUserAreRemovedAndNoLinkIsFollowed) {
  std::string base = fs::temp_directory_path().string() + "/sweepXXXXXX";
  ASSERT_NE(::mkdtemp(base.data()), nullptr);
  const std::string outside = base + "/outside";
  fs::create_directories(outside);
  std::ofstream(outside + "/keep") << "x";
  // A process that is alive for the whole test, and one that has ended.
  pid_t alive = 0, ended = 0;
  {
    std::vector<char*> sleeper = {const_cast<char*>("sleep"), const_cast<char*>("60"), nullptr};
    ASSERT_EQ(posix_spawnp(&alive, "sleep", nullptr, nullptr, sleeper.data(), environ), 0);
    std::vector<char*> done = {const_cast<char*>("true"), nullptr};
    ASSERT_EQ(posix_spawnp(&ended, "true", nullptr, nullptr, done.data(), environ), 0);
    ::waitpid(ended, nullptr, 0);
  }
  // The record a run of pid would write here, with one field replaced.
  const std::string mine = remote::OwnerRecord();
  auto record = [&](pid_t pid, const std::string& field, const std::string& value) {
    std::istringstream in(mine);
    std::string out;
    for (std::string line; std::getline(in, line);) {
      std::string name = line.substr(0, line.find(' '));
      if (name == "pid") line = "pid " + std::to_string(pid);
      if (name == "start" && pid == alive) {
        std::string stat = Slurp("/proc/" + std::to_string(alive) + "/stat");
        std::istringstream f(stat.substr(stat.rfind(')') + 2));
        std::string v;
        for (int i = 3; i <= 22; i++) f >> v;
        line = "start " + v;
      }
      if (name == field) line = field + " " + value;
      out += line + "\n";
    }
    return out;
  };
  struct Case {
    const char* what;
    pid_t pid;
    const char* field;  // replaced in the record; "-" for no record at all
    const char* value;
    bool removed;
  } cases[] = {
      {"an ended run", ended, "", "", true},
      {"an ended run that left no record", ended, "-", "", true},
      {"a live run", alive, "", "", false},
      {"a live run that left no record yet", alive, "-", "", false},
      {"a process id used again by a later process", alive, "start", "1", true},
      {"another machine's run", ended, "host", "elsewhere", false},
      {"a run of an earlier boot of this machine", alive, "boot", "00000000-earlier", true},
      {"a run in another PID namespace", ended, "pidns", "pid:[1]", false},
  };
  std::vector<std::string> names;
  int serial = 0;
  for (const Case& c : cases) {
    std::string name = "morvel-fleet." + std::to_string(c.pid) + ".case" + std::to_string(10 + serial++);
    names.push_back(name);
    fs::create_directories(base + "/" + name + "/stage1/sub");
    std::ofstream(base + "/" + name + "/stage1/sub/file") << "staged";
    fs::create_directory_symlink(outside, base + "/" + name + "/stage1/link");
    if (std::string(c.field) != "-") std::ofstream(base + "/" + name + "/owner") << record(c.pid, c.field, c.value);
  }
  // Of the pattern, but not folders of ours: a link to a folder, another user's folder, a file.
  const std::string link = "morvel-fleet." + std::to_string(ended) + ".link01";
  fs::create_directory_symlink(outside, base + "/" + link);
  const std::string theirs = "morvel-fleet." + std::to_string(ended) + ".other1";
  fs::create_directories(base + "/" + theirs);
  bool otherUser = ::geteuid() == 0 && ::chown((base + "/" + theirs).c_str(), 65534, 65534) == 0;
  const std::string file = "morvel-fleet." + std::to_string(ended) + ".file01";
  std::ofstream(base + "/" + file) << "x";

  std::vector<std::string> logged;
  utils::LogOutput previous = utils::SetLogOutput([&](std::string_view line) { logged.emplace_back(line); });
  int removed = remote::RemoveEndedRunsFolders(base);
  utils::SetLogOutput(std::move(previous));

  int want = 0;
  for (size_t i = 0; i < std::size(cases); i++) {
    bool gone = !fs::exists(fs::symlink_status(base + "/" + names[i]));
    EXPECT_EQ(gone, cases[i].removed) << cases[i].what;
    want += cases[i].removed;
    bool told = std::any_of(logged.begin(), logged.end(), [&](const std::string& l) {
      return l.find("local: removed the private folder of an ended run: " + base + "/" + names[i]) != std::string::npos;
    });
    EXPECT_EQ(told, cases[i].removed) << cases[i].what;
  }
  EXPECT_EQ(removed, want);
  EXPECT_TRUE(fs::is_symlink(base + "/" + link));
  EXPECT_TRUE(fs::exists(base + "/" + file));
  if (otherUser) {
    EXPECT_TRUE(fs::exists(base + "/" + theirs)) << "another user's folder was removed";
  }
  EXPECT_EQ(Slurp(outside + "/keep"), "x") << "a link was followed";

  ::kill(alive, SIGKILL);
  ::waitpid(alive, nullptr, 0);
  fs::remove_all(base);
}

TEST(ChildEnvironment, KeepsOnlyWhatSshNeeds) {
  ::setenv("DEPLOY_TOKEN", "secret", 1);
  ::setenv("LC_TIME", "C", 1);
  std::vector<std::string> env = remote::ChildEnvironment();
  auto has = [&](const std::string& prefix) {
    return std::any_of(env.begin(), env.end(), [&](const std::string& e) { return e.rfind(prefix, 0) == 0; });
  };
  EXPECT_FALSE(has("DEPLOY_TOKEN="));
  EXPECT_TRUE(has("LC_TIME=C"));
  EXPECT_EQ(has("PATH="), std::getenv("PATH") != nullptr);
  remote::ProcessResult r = remote::RunProcess({"sh", "-c", "echo \"${DEPLOY_TOKEN:-none} $LC_TIME\""});
  EXPECT_EQ(r.out, "none C\n");
  ::unsetenv("DEPLOY_TOKEN");
  ::unsetenv("LC_TIME");
}

}  // namespace
