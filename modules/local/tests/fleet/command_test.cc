// Command lines on a group of real sshd hosts, run by the real program: a command runs only on
// the machines where the line it waits for changed something, and its plan says so first; one
// without when runs on every machine every time; a failure fails its machine alone, with its
// status and last lines; the environment reaches the program and never a command line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "remote/process.h"
#include "sshhosts.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

using fleettest::Slurp;

struct Outcome {
  int status = -1;
  std::string out, err;
};

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

class FleetCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = std::make_unique<fleettest::SshHosts>(3);
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
    work = hosts->Scratch() + "/work";
    tmp = hosts->Scratch() + "/tmp";
    fs::create_directories(work + "/content");
    fs::create_directories(tmp);
    fs::create_directories(hosts->Scratch() + "/scripts");
    std::ofstream(work + "/content/site.conf") << "listen 80;\n";
    root = hosts->Root();
    std::ofstream(hosts->Scratch() + "/scripts/hosts.envs") << hosts->ConnectionEnvs();
  }

  // A script of target "fleet": a Host line "web" over the three hosts, then lines.
  void Script(const std::string& lines) const {
    std::ofstream(hosts->Scratch() + "/scripts/command.mrvl")
        << "  target fleet\n    env \"FLEET_ADDRESSES\" => addresses\n    env \"FLEET_PORT\" => port\n"
           "    env \"FLEET_KEY\" => key\n    env \"FLEET_KNOWN_HOSTS\" => known\n    env \"PWD\" => here\n"
           "    ensure Host \"web\" => web\n      addresses <- addresses\n      port <- port\n"
           "      user <- \"root\"\n      identity <- key\n      known_hosts <- known\n      @teardown preserve\n"
        << lines;
  }

  std::vector<std::string> Argv(const std::vector<std::string>& args) const {
    std::vector<std::string> argv = {"env",         "PWD=" + work,  "TMPDIR=" + tmp, "TOKEN=" + std::string(kToken),
                                     MORVEL_PROGRAM, "-d",          hosts->Scratch() + "/scripts",
                                     "-e",          "hosts",        "-m",            OSTREL_MODULE,
                                     "-m",          LOCAL_MODULE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }

  Outcome Run(const std::vector<std::string>& args = {"fleet"}) const {
    remote::ProcessResult r = remote::RunProcess(Argv(args));
    return {r.status, r.out, r.err};
  }

  // How many lines the file at path holds on host i.
  int Lines(int i, const std::string& path) const {
    const std::string text = hosts->Read(i, path);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
  }

  static constexpr char kToken[] = "t0ken-that-must-stay-secret";
  std::unique_ptr<fleettest::SshHosts> hosts;
  std::string work, tmp, root;
};

TEST_F(FleetCommand, RunsOnlyWhereItsWhenLineChangedAsThePlanSaid) {
  Script("    files.dir here \"content\" => content\n"
         "    ensure Directory \"conf\" => conf\n      host <- web\n      path <- \"" + root + "/conf\"\n"
         "      @teardown delete\n"
         "    files.copy content conf\n"
         "    ensure Command \"reload\"\n      host <- web\n"
         "      argv <- [\"sh\", \"-c\", \"echo reloading; echo x >>" + root + "/reloads\"]\n"
         "      when <- [conf]\n      @teardown preserve\n"
         "    ensure Command \"always\"\n      host <- web\n"
         "      argv <- [\"sh\", \"-c\", \"echo x >>" + root + "/always\"]\n      @teardown preserve\n");
  // Each round: the plan, then the run, which does what the plan said on each machine.
  struct {
    const char* what;
    std::vector<int> reloadOn;  // the hosts where reload runs
  } rounds[] = {{"first", {0, 1, 2}}, {"unchanged", {}}, {"one host changed", {1}}};
  std::vector<int> reloads = {0, 0, 0};
  int round = 0;
  for (const auto& r : rounds) {
    if (round == 2) {
      ASSERT_EQ(hosts->On(1, {"sh", "-c", "echo edited >" + root + "/conf/site.conf"}), "");
    }
    Outcome plan = Run({"--plan", "fleet"});
    ASSERT_EQ(plan.status, 0) << r.what << plan.out << plan.err;
    Outcome run = Run();
    ASSERT_EQ(run.status, 0) << r.what << run.out << run.err;
    for (int i = 0; i < 3; i++) {
      const std::string machine = "web " + hosts->Address(i);
      const bool due = std::find(r.reloadOn.begin(), r.reloadOn.end(), i) != r.reloadOn.end();
      reloads[i] += due;
      EXPECT_EQ(Lines(i, root + "/reloads"), reloads[i]) << r.what << " on " << i;
      EXPECT_EQ(Has(plan.out, machine + ": because: 1\n        Directory conf would change"), due)
          << r.what << " on " << i << ": " << plan.out;
      EXPECT_EQ(Has(run.err, "local: " + machine + ": Command reload: reloading"), due) << r.what << run.err;
      EXPECT_EQ(Has(run.err, "local: " + machine + ": ran Command reload (Directory conf changed)"), due)
          << r.what << run.err;
      EXPECT_TRUE(Has(plan.out, machine + ": because: 1\n        it has no when: it runs every time")) << plan.out;
      EXPECT_EQ(Lines(i, root + "/always"), round + 1) << r.what << " on " << i;
      EXPECT_TRUE(Has(run.out, "fleet: " + machine + ": changed")) << run.out;  // always ran there
    }
    round++;
  }
}

TEST_F(FleetCommand, AFailureFailsItsMachineAloneAndTheEnvironmentNeverShowsOnACommandLine) {
  // The program writes what it sees, says it waits, and waits until the test has looked at the
  // command lines of this machine.
  const std::string program =
      "env | sort >" + root + "/env; cat /proc/[0-9]*/cmdline >" + root + "/cmdlines 2>/dev/null; "
      "touch " + root + "/waiting; i=0; while [ ! -e " + root + "/go ] && [ $i -lt 400 ]; do sleep 0.05; "
      "i=$((i+1)); done; if [ -e " + root + "/flag ]; then echo bad one; echo bad two; exit 4; fi; echo fine";
  Script("    env \"TOKEN\" => token\n"
         "    ensure Command \"check\"\n      host <- web\n      argv <- [\"sh\", \"-c\", \"" + program + "\"]\n"
         "      environment <- {}\n        TOKEN <- token\n      @teardown preserve\n"
         "    ensure Command \"after\"\n      host <- web\n      argv <- [\"touch\", \"" + root + "/after\"]\n"
         "      @teardown preserve\n");
  ASSERT_EQ(hosts->On(1, {"touch", root + "/flag"}), "");

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, (work + "/out").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, (work + "/err").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  std::vector<std::string> argv = Argv({"fleet"});
  std::vector<char*> c;
  for (std::string& a : argv) c.push_back(a.data());
  c.push_back(nullptr);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, c[0], &actions, nullptr, c.data(), environ), 0);
  posix_spawn_file_actions_destroy(&actions);

  // While the programs run: no process of this machine has the value on its command line (the
  // run's own has only its arguments; its ssh processes are there).
  for (int i = 0; i < 3; i++)
    for (int tries = 0; tries < 400 && !hosts->Exists(i, root + "/waiting"); tries++)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
  std::string here;
  for (const auto& entry : fs::directory_iterator("/proc"))
    if (std::isdigit(static_cast<unsigned char>(entry.path().filename().string()[0])))
      here += Slurp(entry.path().string() + "/cmdline") + "\n";
  EXPECT_TRUE(Has(here, "'run' '0.000'")) << "the runs' ssh processes are seen";
  EXPECT_FALSE(Has(here, kToken));
  for (int i = 0; i < 3; i++) ASSERT_EQ(hosts->On(i, {"touch", root + "/go"}), "");
  int status = 0;
  ::waitpid(pid, &status, 0);
  const Outcome run{WIFEXITED(status) ? WEXITSTATUS(status) : -1, Slurp(work + "/out"), Slurp(work + "/err")};

  EXPECT_EQ(run.status, 1) << run.err;
  const std::string failed = "web " + hosts->Address(1);
  EXPECT_TRUE(Has(run.out, "fleet: " + failed +
                               ": failed: Command check exited with status 4 (last output: bad one | bad two)"))
      << run.out;
  EXPECT_TRUE(Has(run.err, "local: " + failed + ": Command check: bad two")) << run.err;
  for (int i : {0, 2}) {
    EXPECT_TRUE(Has(run.out, "fleet: web " + hosts->Address(i) + ": changed")) << run.out;
    EXPECT_TRUE(hosts->Exists(i, root + "/after")) << i;  // the others go on
  }
  EXPECT_FALSE(hosts->Exists(1, root + "/after"));  // the failed one is skipped from then on
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(hosts->Read(i, root + "/env"),
              "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin\nPWD=/\nTOKEN=" + std::string(kToken) +
                  "\n")
        << i;
    const std::string there = hosts->Read(i, root + "/cmdlines");
    EXPECT_TRUE(Has(there, "morvel")) << "the helper is seen on " << i;
    EXPECT_FALSE(Has(there, kToken)) << i;
  }
}

}  // namespace
