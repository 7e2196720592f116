// A Directory line on a group of real sshd hosts, run by the real program, when its directory
// goes between the line's examine and the pour into it: removed by something outside the run
// (here a program of this machine), the machine's pour fails with a clear reason, alone, and the
// next run converges; removed by a step of the run on that machine, the line makes it again;
// found as wanted, its owner is still set.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "remote/process.h"
#include "sshhosts.h"

namespace {

namespace fs = std::filesystem;

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FleetDirectory : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = std::make_unique<fleettest::SshHosts>(2);
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
    work = hosts->Scratch() + "/work";
    fs::create_directories(work + "/content");
    fs::create_directories(hosts->Scratch() + "/tmp");
    fs::create_directories(hosts->Scratch() + "/scripts");
    std::ofstream(work + "/content/site.conf") << "listen 80;\n";
    site = hosts->Root() + "/site";
    std::ofstream(hosts->Scratch() + "/scripts/hosts.envs") << hosts->ConnectionEnvs();
  }

  // Target "fleet": a Host "web" over the two hosts, a Directory of site with the wanted bits
  // and a copy into it; before is a line ahead of the Directory line, between one between it and
  // the copy; more is more properties of the Directory line.
  void Script(const std::string& before = "", const std::string& between = "", const std::string& more = "") const {
    std::ofstream(hosts->Scratch() + "/scripts/directory.mrvl")
        << "  target fleet\n    env \"FLEET_ADDRESSES\" => addresses\n    env \"FLEET_PORT\" => port\n"
           "    env \"FLEET_KEY\" => key\n    env \"FLEET_KNOWN_HOSTS\" => known\n    env \"PWD\" => here\n"
           "    ensure Host \"web\" => web\n      addresses <- addresses\n      port <- port\n"
           "      user <- \"root\"\n      identity <- key\n      known_hosts <- known\n      @teardown preserve\n"
           "    files.dir here \"content\" => content\n"
        << before
        << "    ensure Directory \"site\" => site\n      host <- web\n      path <- \"" + site +
               "\"\n      mode <- \"0755\"\n" + more + "      @teardown delete\n"
        << between << "    files.copy content site\n";
  }

  // A Command line that removes site on host i: of this machine (outside the group's steps), or
  // of the group (a step of the run on each of its machines).
  std::string Removal(bool onTheGroup, int i) const {
    if (onTheGroup)
      return "    ensure Command \"remove\"\n      host <- web\n      argv <- [\"rm\", \"-rf\", \"" + site +
             "\"]\n      @teardown preserve\n";
    return "    ensure Command \"remove\"\n      argv <- [\"nsenter\", \"--mount=/proc/" +
           std::to_string(hosts->Pid(i)) + "/ns/mnt\", \"--\", \"rm\", \"-rf\", \"" + site +
           "\"]\n      @teardown preserve\n";
  }

  // A run of target fleet, with options before it; path, when given, is the PATH it runs with.
  remote::ProcessResult Run(const std::vector<std::string>& options = {}, const std::string& path = "") const {
    std::vector<std::string> argv = {"env", "PWD=" + work, "TMPDIR=" + hosts->Scratch() + "/tmp"};
    if (!path.empty()) argv.push_back("PATH=" + path);
    for (const char* a : {MORVEL_PROGRAM, "-d"}) argv.push_back(a);
    argv.push_back(hosts->Scratch() + "/scripts");
    for (const char* a : {"-e", "hosts", "-m", OSTREL_MODULE, "-m", LOCAL_MODULE}) argv.push_back(a);
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back("fleet");
    return remote::RunProcess(argv);
  }

  std::string Machine(int i) const { return "web " + hosts->Address(i); }

  std::unique_ptr<fleettest::SshHosts> hosts;
  std::string work, site;
};

TEST_F(FleetDirectory, RemovedFromOutsideTheRunAfterItsExamineFailsThatMachinesPourAlone) {
  // Ahead of the Directory line (its examine has found the directory as wanted) and after it.
  for (const bool ahead : {true, false}) {
    SCOPED_TRACE(ahead ? "removed ahead of the line" : "removed after the line");
    Script();
    remote::ProcessResult first = Run();
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(hosts->Read(1, site + "/site.conf"), "listen 80;\n");

    Script(ahead ? Removal(false, 1) : "", ahead ? "" : Removal(false, 1));
    remote::ProcessResult run = Run();
    EXPECT_EQ(run.status, 1) << run.err;
    const std::string reason = "cannot copy into " + site + ": it is not a directory";
    EXPECT_TRUE(Has(run.err, "local: " + Machine(1) + ": " + reason + "\n")) << run.err;
    EXPECT_TRUE(Has(run.out, "fleet: " + Machine(1) + ": failed: " + reason + "\n")) << run.out;
    EXPECT_FALSE(hosts->Exists(1, site)) << "nothing is made in its place";
    EXPECT_TRUE(Has(run.out, "fleet: " + Machine(0) + ": unchanged\n")) << run.out;
    EXPECT_EQ(hosts->Read(0, site + "/site.conf"), "listen 80;\n");

    // The next run makes it again and pours into it.
    Script();
    remote::ProcessResult again = Run();
    EXPECT_EQ(again.status, 0) << again.err;
    EXPECT_TRUE(Has(again.err, "local: " + Machine(1) + ": created the directory " + site + "\n")) << again.err;
    EXPECT_EQ(hosts->Read(1, site + "/site.conf"), "listen 80;\n");
    EXPECT_TRUE(Has(again.out, "fleet: " + Machine(0) + ": unchanged\n")) << again.out;
  }
}

TEST_F(FleetDirectory, RemovedByAStepOfTheRunIsMadeAgainBeforeThePour) {
  Script();
  remote::ProcessResult first = Run();
  ASSERT_EQ(first.status, 0) << first.err;
  // Removed on every machine by a line ahead: each machine was changed since the examine.
  Script(Removal(true, 0));
  remote::ProcessResult run = Run();
  ASSERT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < 2; i++) {
    EXPECT_TRUE(Has(run.err, "local: " + Machine(i) + ": created the directory " + site + "\n")) << run.err;
    EXPECT_EQ(hosts->Read(i, site + "/site.conf"), "listen 80;\n") << i;
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%a", site}), "755\n") << i;
  }
}

TEST_F(FleetDirectory, FoundAsWantedItsOwnerIsStillSet) {
  Script("", "", "      owner <- \"nobody\"\n");
  remote::ProcessResult first = Run();
  ASSERT_EQ(first.status, 0) << first.err;
  ASSERT_EQ(hosts->On(1, {"chown", "root", site}), "");
  remote::ProcessResult run = Run();
  ASSERT_EQ(run.status, 0) << run.err;
  for (int i = 0; i < 2; i++) EXPECT_EQ(hosts->On(i, {"stat", "-c", "%U %a", site}), "nobody 755\n") << i;
  EXPECT_TRUE(Has(run.out, "fleet: " + Machine(0) + ": unchanged\n")) << run.out;
  EXPECT_TRUE(Has(run.out, "fleet: " + Machine(1) + ": changed\n")) << run.out;
}

// A plan of the line takes what its examine found on a machine the run has not changed (no
// second session asks for the levels there), and still says what differs on each machine.
TEST_F(FleetDirectory, APlanTakesWhatTheExamineFoundAndSaysWhatDiffers) {
  Script("", "", "      owner <- \"nobody\"\n");
  remote::ProcessResult first = Run();
  ASSERT_EQ(first.status, 0) << first.err;
  // An ssh in front of the real one that notes every call.
  const std::string bin = hosts->Scratch() + "/bin", calls = hosts->Scratch() + "/calls";
  fs::create_directories(bin);
  std::ofstream(bin + "/ssh") << "#!/bin/sh\necho \"$*\" >> '" << calls << "'\nexec /usr/bin/ssh \"$@\"\n";
  fs::permissions(bin + "/ssh", fs::perms::owner_all);
  const std::string path = bin + ":/usr/bin:/bin";
  remote::ProcessResult check = Run({"--check"}, path);
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  std::ifstream in(calls);
  const std::string noted((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(Has(noted, "'mkdirs'")) << "the levels were asked again:\n" << noted;
  EXPECT_TRUE(Has(noted, "'examine'")) << noted;

  ASSERT_EQ(hosts->On(1, {"chmod", "0700", site}), "");
  ASSERT_EQ(hosts->On(1, {"chown", "root", site}), "");
  remote::ProcessResult plan = Run({"--plan"}, path);
  EXPECT_EQ(plan.status, 0) << plan.err;
  EXPECT_TRUE(Has(plan.out, "0700")) << plan.out;
  EXPECT_TRUE(Has(plan.out, "nobody")) << plan.out;
  EXPECT_EQ(Run({"--check"}, path).status, 3);
}

}  // namespace
