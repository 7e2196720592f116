// A copy stopped by a real stop signal in the middle of its pour, in a process of its own: the
// files staged for the batch in flight are discarded (never half published), no temporary
// file stays, the process ends with 128 + N, and the next copy converges.
//
// The test runs itself again as the copying process (the same test, with MORVEL_STOP_CHILD
// naming its folder): that process installs the program's signal handling before any thread,
// pours half of the files, says so in a file, waits until the signal it is sent has been
// received, and pours the rest.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "fs/temporary_names.h"
#include "morvel/utils/signals.h"
#include "pour/destination.h"
#include "pour/test_sources.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kFiles = 24;

using localtest::Read;
using sourceFile = localtest::RealSource;

std::string Name(int i) { return "f" + std::to_string(i); }

// The copying process: never returns. Halfway through it waits for a stop signal, unless it
// is the run after.
[[noreturn]] void CopyUntilStopped(const std::string& work) {
  utils::HandleStopSignals();
  const bool waits = std::getenv("MORVEL_STOP_HALFWAY") != nullptr;
  corebottom::FileDest* dest = local::BeginCopyInto(work + "/dest");
  for (int i = 0; i < kFiles; i++) {
    if (i == kFiles / 2 && waits) {
      std::ofstream(work + "/ready") << ::getpid();
      while (utils::StopSignal() == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sourceFile source(work + "/src/" + Name(i));
    dest->PourInto(Name(i), &source);
  }
  dynamic_cast<corebottom::FinishedDest*>(dest)->Finished();
  std::_Exit(0);  // the copy was not stopped
}

TEST(StopSignal, StopsACopyBetweenFilesAndDiscardsTheBatchInFlight) {
  if (const char* child = std::getenv("MORVEL_STOP_CHILD")) CopyUntilStopped(child);
  struct Case {
    int signal;
    const char* sync;  // MORVEL_LOCAL_SYNC ("" for unset: one syncfs a batch)
    bool existing;     // the destination holds an older version of every file
  } cases[] = {{SIGTERM, "", false}, {SIGINT, "", true}, {SIGHUP, "threads", true}, {SIGTERM, "each", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(*c.sync != '\0' ? c.sync : "syncfs") +
                 (c.existing ? ", over an older version" : ", into a new folder") + ", signal " +
                 std::to_string(c.signal));
    std::string work = fs::temp_directory_path().string() + "/stopsignalXXXXXX";
    ASSERT_NE(::mkdtemp(work.data()), nullptr);
    fs::create_directories(work + "/src");
    fs::create_directories(work + "/dest");
    for (int i = 0; i < kFiles; i++) {
      std::ofstream(work + "/src/" + Name(i)) << "new " << i << "\n";
      if (c.existing) std::ofstream(work + "/dest/" + Name(i)) << "old version of " << i << "\n";
    }
    // The copying process, stopped halfway or not.
    auto copy = [&](bool halfway) {
      std::vector<std::string> argv = {"/proc/self/exe", "--gtest_filter=StopSignal.*"};
      std::vector<std::string> env = {"MORVEL_STOP_CHILD=" + work, "MORVEL_LOCAL_COMPARE=2"};
      if (*c.sync != '\0') env.push_back(std::string("MORVEL_LOCAL_SYNC=") + c.sync);
      if (halfway) env.push_back("MORVEL_STOP_HALFWAY=1");
      std::vector<char*> args, envp;
      for (std::string& a : argv) args.push_back(a.data());
      for (std::string& e : env) envp.push_back(e.data());
      args.push_back(nullptr);
      envp.push_back(nullptr);
      posix_spawn_file_actions_t quiet;
      posix_spawn_file_actions_init(&quiet);
      posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
      posix_spawn_file_actions_addopen(&quiet, 2, (work + "/log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
      pid_t pid = 0;
      EXPECT_EQ(posix_spawn(&pid, args[0], &quiet, nullptr, args.data(), envp.data()), 0);
      posix_spawn_file_actions_destroy(&quiet);
      return pid;
    };
    pid_t pid = copy(true);
    bool ready = false;
    for (int tries = 0; tries < 3000 && !ready; tries++) {
      ready = fs::exists(work + "/ready");
      if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(ready) << Read(work + "/log");
    ::kill(pid, c.signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signal) << Read(work + "/log");
    EXPECT_NE(Read(work + "/log").find(std::string("stopped by ") + utils::StopSignalName(c.signal)),
              std::string::npos);

    int published = 0;
    for (const auto& entry : fs::directory_iterator(work + "/dest")) {
      const std::string name = entry.path().filename().string();
      EXPECT_FALSE(local::IsTemporaryName(name)) << "a temporary file stayed: " << name;
      if (local::IsTemporaryName(name)) continue;
      const int i = std::stoi(name.substr(1));
      const std::string text = Read(entry.path().string());
      const bool isNew = text == "new " + std::to_string(i) + "\n";
      EXPECT_TRUE(isNew || text == "old version of " + std::to_string(i) + "\n") << name << ": " << text;
      EXPECT_TRUE(!isNew || i < kFiles / 2) << name << " was poured after the signal";
      published += isNew;
    }
    // In batches nothing of the copy is published; one by one, at most the files poured before
    // (those still being compared when the signal came are discarded).
    EXPECT_TRUE(std::string(c.sync) == "each" || published == 0) << published << " published";

    // The run after converges: every file new, no temporary.
    pid = copy(false);
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << Read(work + "/log");
    for (int i = 0; i < kFiles; i++) EXPECT_EQ(Read(work + "/dest/" + Name(i)), "new " + std::to_string(i) + "\n");
    EXPECT_EQ(std::distance(fs::directory_iterator(work + "/dest"), fs::directory_iterator()), kFiles);
    fs::remove_all(work);
  }
}

}  // namespace
