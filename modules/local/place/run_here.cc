#include "place/run_here.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <vector>

#include "fs/error_text.h"
#include "fs/owned_fd.h"
#include "morvel/utils/signals.h"

namespace local {

namespace {

using Clock = std::chrono::steady_clock;

// How long a program gets between SIGTERM and SIGKILL, and how long output is read once it has
// ended.
constexpr auto kGrace = std::chrono::seconds(2);
constexpr auto kLastOutput = std::chrono::milliseconds(100);

std::vector<char*> CStrings(std::vector<std::string>& texts) {
  std::vector<char*> c;
  for (std::string& t : texts) c.push_back(t.data());
  c.push_back(nullptr);
  return c;
}

// Appends data to what ran keeps, keeping its last kOutputKept bytes.
void Keep(Ran& ran, const char* data, size_t n) {
  ran.output.append(data, n);
  if (ran.output.size() > Ran::kOutputKept) {
    const size_t cut = ran.output.size() - Ran::kOutputKept;
    ran.output.erase(0, cut);
    ran.dropped += cut;
  }
}

}  // namespace

std::string FindProgram(const std::string& argv0, const std::string& path) {
  auto runnable = [](const std::string& file) {
    struct stat st {};
    return ::stat(file.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(file.c_str(), X_OK) == 0;
  };
  if (argv0.find('/') != std::string::npos) return runnable(argv0) ? argv0 : "";
  for (size_t at = 0; at <= path.size();) {
    size_t end = path.find(':', at);
    if (end == std::string::npos) end = path.size();
    const std::string dir = path.substr(at, end - at);
    at = end + 1;
    if (dir.empty()) continue;
    const std::string candidate = dir + "/" + argv0;
    if (runnable(candidate)) return candidate;
  }
  return "";
}

Ran RunHere(const Program& program) {
  Ran ran;
  std::string path;
  std::vector<std::string> env;
  for (const auto& [name, value] : program.env) {
    if (name == "PATH") path = value;
    env.push_back(name + "=" + value);
  }
  const std::string file = FindProgram(program.argv.at(0), path);
  if (file.empty()) {
    ran.error = "cannot run " + program.argv[0] +
                (program.argv[0].find('/') != std::string::npos ? ": it is not an executable file"
                                                                : ": no program of that name in PATH");
    return ran;
  }
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ran.error = "cannot run " + program.argv[0] + ": " + SystemError(errno);
    return ran;
  }
  OwnedFd reading(fds[0]);
  OwnedFd writing(fds[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, writing.Get(), 1);
  posix_spawn_file_actions_adddup2(&actions, writing.Get(), 2);
  posix_spawn_file_actions_addchdir_np(&actions, "/");
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no descriptor of this program (a lock) is inherited
  // The program leads a process group of its own (a timeout or a stop ends all of it), with no
  // signal blocked or ignored: this program's threads block the stop signals and ignore SIGPIPE.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int sig : {SIGPIPE, SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGCHLD}) sigaddset(&defaults, sig);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &defaults);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETPGROUP);
  std::vector<std::string> argv = program.argv;
  std::vector<char*> cargv = CStrings(argv);
  std::vector<char*> cenv = CStrings(env);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, file.c_str(), &actions, &attr, cargv.data(), cenv.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  writing.Reset();  // the program holds the only writing end now
  if (spawned != 0) {
    ran.error = "cannot run " + program.argv[0] + ": " + SystemError(spawned);
    return ran;
  }

  const Clock::time_point start = Clock::now();
  std::optional<Clock::time_point> killAt;   // SIGTERM was sent; SIGKILL follows then
  std::optional<Clock::time_point> endedAt;  // the program has ended
  std::optional<Clock::time_point> closedAt;  // its output was closed
  bool reaped = false, open = true;
  int status = 0;
  auto terminate = [&] {
    if (killAt) return;
    ::kill(-pid, SIGTERM);
    killAt = Clock::now() + kGrace;
  };
  char buffer[1 << 16];
  // Until it has ended, and then while its output still comes (for kLastOutput at most).
  for (;;) {
    if (!reaped && ::waitpid(pid, &status, WNOHANG) == pid) {
      reaped = true;
      endedAt = Clock::now();
    }
    const Clock::time_point now = Clock::now();
    if (reaped && (!open || now - *endedAt >= kLastOutput)) break;
    if (!reaped) {
      if (program.timeout > 0 && now - start >= std::chrono::duration<double>(program.timeout)) {
        ran.timedOut = true;
        terminate();
      }
      if (utils::StopSignal() != 0) terminate();
      if (killAt && now >= *killAt) ::kill(-pid, SIGKILL);
    }
    // A program that closed its output is still waited for (and timed).
    struct pollfd p = {open ? reading.Get() : -1, POLLIN, 0};
    // Its output just closed: it is about to end, so look again soon (then, should it go on
    // without output, every 50 ms).
    const bool justClosed = closedAt && now - *closedAt < kLastOutput;
    int ready = ::poll(&p, 1, reaped ? 20 : justClosed ? 2 : 50);
    if (ready <= 0 || !open) continue;
    ssize_t n = ::read(reading.Get(), buffer, sizeof buffer);
    if (n > 0) {
      Keep(ran, buffer, static_cast<size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      open = false;  // every writer closed it
      closedAt = Clock::now();
    }
  }
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  if (int signal = utils::StopSignal(); signal != 0 && !ran.timedOut)
    ran.error = std::string("stopped by ") + utils::StopSignalName(signal);
  return ran;
}

}  // namespace local
