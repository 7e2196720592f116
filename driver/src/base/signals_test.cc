// The process-wide handling of stop signals, in processes of its own: the test runs itself
// again (MORVEL_SIGNALS_CHILD names what the process does) and sends it real signals.
#include "morvel/utils/signals.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "morvel/utils/log.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void WaitForTheSignal() {
  while (utils::StopSignal() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
}

// The child's part: ready is written once the handling is in place; the parent then signals.
[[noreturn]] void Child(const std::string& what, const std::string& dir) {
  utils::HandleStopSignals();
  std::ofstream(dir + "/ready") << "ready";
  if (what == "return") {
    // The signal comes after the last safe point: the exit handlers run, then the status is set.
    WaitForTheSignal();
    std::exit(0);
  }
  if (what == "safe-point") {
    utils::SetStopHook(
        [dir](const utils::Stopped& stop) { std::ofstream(dir + "/hook") << stop.status << " " << stop.message; });
    WaitForTheSignal();
    utils::StopIfSignalled();
    std::exit(0);  // not reached
  }
  if (what == "late-listener") {
    WaitForTheSignal();
    utils::OnStopSignal([dir] { std::ofstream(dir + "/listener") << utils::StopSignal(); });
    utils::StopIfSignalled();
  }
  if (what == "second") {
    // Never at a safe point: only the second signal ends it.
    utils::OnStopSignal([dir] { std::ofstream(dir + "/first") << utils::StopSignal(); });
    for (;;) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  std::_Exit(99);
}

TEST(StopSignals, EndTheProcessWith128PlusTheSignalThroughTheStopHooks) {
  if (const char* child = std::getenv("MORVEL_SIGNALS_CHILD")) {
    const char* dir = std::getenv("MORVEL_SIGNALS_DIR");
    Child(child, dir != nullptr ? dir : ".");
  }
  struct Case {
    const char* what;
    int first, second;  // signals sent (second: 0 for none)
    int status;
    const char* file;  // a file the child writes, and what it holds
    const char* holds;
  } cases[] = {
      {"return", SIGTERM, 0, 143, nullptr, nullptr},
      {"safe-point", SIGHUP, 0, 129, "hook", "129 stopped by SIGHUP"},
      {"late-listener", SIGINT, 0, 130, "listener", "2"},
      {"second", SIGTERM, SIGINT, 130, "first", "15"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string dir = fs::temp_directory_path().string() + "/signalsXXXXXX";
    ASSERT_NE(::mkdtemp(dir.data()), nullptr);
    std::string exe = "/proc/self/exe", filter = "--gtest_filter=StopSignals.*";
    std::string what = std::string("MORVEL_SIGNALS_CHILD=") + c.what, where = "MORVEL_SIGNALS_DIR=" + dir;
    char* argv[] = {exe.data(), filter.data(), nullptr};
    char* envp[] = {what.data(), where.data(), nullptr};
    posix_spawn_file_actions_t quiet;
    posix_spawn_file_actions_init(&quiet);
    posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&quiet, 2, (dir + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    pid_t pid = 0;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &quiet, nullptr, argv, envp), 0);
    posix_spawn_file_actions_destroy(&quiet);
    for (int tries = 0; tries < 3000 && !fs::exists(dir + "/ready"); tries++)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::kill(pid, c.first);
    if (c.second != 0) {
      for (int tries = 0; tries < 3000 && !fs::exists(dir + "/first"); tries++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      ::kill(pid, c.second);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), c.status) << Read(dir + "/log");
    if (c.file != nullptr) {
      EXPECT_EQ(Read(dir + "/" + c.file), c.holds);
    }
    fs::remove_all(dir);
  }
}

}  // namespace
