// --limit on a fleet, by the real program against real sshd hosts: runs, checks and teardowns
// work on the selected machines only, and a pattern that selects none stops the run before
// anything changes.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "remote/process.h"
#include "sshhosts.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

class FleetLimit : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = std::make_unique<fleettest::SshHosts>(3);
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
    work = hosts->Scratch() + "/work";
    tmp = hosts->Scratch() + "/tmp";
    fs::create_directories(work);
    fs::create_directories(tmp);
    fs::copy(FLEET_SITE_CONTENT, work + "/content", fs::copy_options::recursive);
    root = hosts->Root() + "/site";
    std::ofstream(hosts->Scratch() + "/hosts.envs")
        << hosts->ConnectionEnvs() << "FLEET_USER=root\nSITE_ROOT=" << root << "\n";
  }

  Outcome Run(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env", "PWD=" + work, "TMPDIR=" + tmp, MORVEL_PROGRAM, "-d", FLEET_SCRIPTS,
                                     "-d",  hosts->Scratch(), "-e", "hosts", "-m", OSTREL_MODULE, "-m", LOCAL_MODULE,
                                     "fleet"};
    argv.insert(argv.end(), args.begin(), args.end());
    remote::ProcessResult r = remote::RunProcess(argv);
    return {r.status, r.out, r.err};
  }

  // Runs a script of two groups, "web" (hosts 0 and 1) and "db" (host 2), each with a Directory
  // at the root, then the lines of target "fleet" after it.
  Outcome RunTwoGroups(const std::vector<std::string>& args) const {
    const std::string scripts = hosts->Scratch() + "/two";
    fs::create_directories(scripts);
    std::string hostLines = "      port <- port\n      user <- \"root\"\n      identity <- key\n"
                            "      known_hosts <- known\n      @teardown preserve\n";
    std::ofstream(scripts + "/two.mrvl")
        << "  target fleet\n    env \"FLEET_PORT\" => port\n    env \"FLEET_KEY\" => key\n"
           "    env \"FLEET_KNOWN_HOSTS\" => known\n    env \"SITE_ROOT\" => root\n"
        << "    ensure Host \"web\" => web\n      addresses <- [\"" << hosts->Address(0) << "\", \""
        << hosts->Address(1) << "\"]\n"
        << hostLines << "    ensure Host \"db\" => db\n      addresses <- \"" << hosts->Address(2) << "\"\n"
        << hostLines
        << "    ensure Directory \"site\" => site\n      host <- web\n      path <- root\n      @teardown delete\n"
           "    ensure Directory \"data\" => data\n      host <- db\n      path <- root\n      @teardown delete\n";
    std::vector<std::string> argv = {"env", "TMPDIR=" + tmp, MORVEL_PROGRAM, "-d", scripts, "-d", hosts->Scratch(),
                                     "-e",  "hosts", "-m", OSTREL_MODULE, "-m", LOCAL_MODULE, "fleet"};
    argv.insert(argv.end(), args.begin(), args.end());
    remote::ProcessResult r = remote::RunProcess(argv);
    return {r.status, r.out, r.err};
  }

  // Which hosts hold the site, as "0 1 2" for all of them.
  std::string Holding() const {
    std::string which;
    for (int i = 0; i < 3; i++)
      if (hosts->Exists(i, root + "/index.html")) which += (which.empty() ? "" : " ") + std::to_string(i);
    return which;
  }

  // The fleet's summary lines ("fleet: web ADDRESS: ...").
  static std::vector<std::string> Summary(const Outcome& run) {
    std::vector<std::string> lines;
    std::istringstream in(run.out);
    for (std::string line; std::getline(in, line);)
      if (line.rfind("fleet: ", 0) == 0) lines.push_back(line);
    return lines;
  }

  std::unique_ptr<fleettest::SshHosts> hosts;
  std::string work, tmp, root;
};

TEST_F(FleetLimit, RunsChecksAndTeardownsWorkOnTheSelectedMachinesOnly) {
  const std::string a0 = hosts->Address(0), a1 = hosts->Address(1), a2 = hosts->Address(2);
  Outcome one = Run({"--limit", a1});
  ASSERT_EQ(one.status, 0) << one.out << one.err;
  EXPECT_EQ(Holding(), "1");
  EXPECT_EQ(Summary(one), std::vector<std::string>{"fleet: web " + a1 + ": changed"});
  EXPECT_EQ(one.err.find(a0), std::string::npos) << one.err;

  // A check of the machine that has the site finds nothing to do; of the others, changes.
  Outcome same = Run({"--check", "--limit", a1});
  EXPECT_EQ(same.status, 0) << same.out << same.err;
  Outcome others = Run({"--check", "--limit", a0 + "," + a2});
  EXPECT_EQ(others.status, 3) << others.out << others.err;
  EXPECT_EQ(Holding(), "1");

  // A glob, and the group's name on its own: every machine.
  Outcome rest = Run({"--limit", std::string("*.[") + a0.back() + a2.back() + "]"});  // 127.0.0.[24]
  ASSERT_EQ(rest.status, 0) << rest.out << rest.err;
  EXPECT_EQ(Holding(), "0 1 2");
  EXPECT_EQ(Summary(rest), (std::vector<std::string>{"fleet: web " + a0 + ": changed", "fleet: web " + a2 + ": changed"}));
  Outcome all = Run({"--check", "--limit", "web"});
  EXPECT_EQ(all.status, 0) << all.out << all.err;

  Outcome down = Run({"--teardown", "--limit", a2});
  ASSERT_EQ(down.status, 0) << down.out << down.err;
  EXPECT_EQ(Holding(), "0 1");
  EXPECT_FALSE(hosts->Exists(2, root));
}

// A group that no pattern selects keeps no machine: its lines plan and do nothing, and the
// other group's machines are worked on as usual.
TEST_F(FleetLimit, AGroupThatNoPatternSelectsDoesNothing) {
  const std::string db = "fleet: db " + hosts->Address(2) + ": ";
  Outcome plan = RunTwoGroups({"--plan", "--limit", "db"});
  EXPECT_EQ(plan.status, 0) << plan.out << plan.err;
  EXPECT_NE(plan.out.find("  + Directory data (two.mrvl:24)\n      db " + hosts->Address(2) + ": path:"),
            std::string::npos)
      << plan.out;
  EXPECT_NE(plan.out.find("Plan: 1 to create, 0 to change, 0 to remove, 3 unchanged.\n"), std::string::npos) << plan.out;
  EXPECT_EQ(Summary(plan), std::vector<std::string>{db + "unchanged"});
  Outcome run = RunTwoGroups({"--limit", "db"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Summary(run), std::vector<std::string>{db + "changed"});
  EXPECT_FALSE(hosts->Exists(0, root));
  EXPECT_FALSE(hosts->Exists(1, root));
  EXPECT_TRUE(hosts->Exists(2, root));
}

// One pattern that selects no machine: the run stops with status 2 naming it, before any
// machine changes, even those the other pattern selects; a plan stops the same way.
TEST_F(FleetLimit, APatternThatSelectsNoMachineStopsTheRunBeforeAnythingChanges) {
  for (const std::vector<std::string>& args : {std::vector<std::string>{"--limit", hosts->Address(0) + ",db*"},
                                               std::vector<std::string>{"--plan", "--limit", "db*"},
                                               std::vector<std::string>{"--teardown", "--limit", "db*"}}) {
    Outcome run = Run(args);
    EXPECT_EQ(run.status, 2) << args[1] << run.out << run.err;
    EXPECT_NE(run.err.find("--limit db*: no machine of the run's groups matches this pattern"), std::string::npos)
        << run.err;
    EXPECT_EQ(run.out.find("Plan:"), std::string::npos) << run.out;
    EXPECT_EQ(Holding(), "");
    EXPECT_FALSE(hosts->Exists(0, root));
  }
}

}  // namespace
