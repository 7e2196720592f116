/*
 * Runs child programs for the fleet and gathers their exit status and output. RunProcess talks to
 * its child over three pipes, while RunDetaching gives it /dev/null and a file for its errors.
 * Both start it with Spawn, by way of the run's shared WorkChildren, and finish in WaitFor, which
 * takes it off that list. EndWorkProcesses signals the process groups of the children still
 * listed.
 */
#include "process.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

#include "run.h"

extern char** environ;

namespace remote {

namespace {

// The result points into the strings of argv, so argv must outlive it and stay unchanged; the null
// at the end is how the spawn call finds the end of the list.
std::vector<char*> CArgs(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  return args;
}

WorkChildren& Children() { return local::RunState::This().fleet.children; }

constexpr const char* kRefused = "not started: the run is stopping";

// posix_spawnp with our signal mask and environment; answers 0 or an errno, or -1 when the run
// is stopping and this is work.
int Spawn(pid_t* pid, const std::vector<std::string>& argv, const posix_spawn_file_actions_t* actions, bool cleanUp) {
  std::vector<char*> args = CArgs(argv);
  // Held in a variable because envp points into it until the spawn is done.
  std::vector<std::string> env = ChildEnvironment();
  std::vector<char*> envp = CArgs(env);
  // Our threads block the stop signals (and, while feeding a child, SIGPIPE); a child must not
  // inherit that. Each child leads a process group of its own: the terminal's Ctrl-C reaches
  // this program only, which ends the child and what it started (rsync's ssh) as one.
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  // Group 0 means a new group whose id is the child's own pid, which is what lets EndAll reach it
  // with kill(-pid).
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  int spawned = Children().Start(
      cleanUp, pid, [&] { return ::posix_spawnp(pid, args[0], actions, &attr, args.data(), envp.data()); });
  posix_spawnattr_destroy(&attr);
  return spawned;
}

// posix_spawnp answers its error instead of setting errno, so a positive value goes straight to
// strerror; a negative one is the refusal.
std::string NotStarted(const std::string& program, int spawned) {
  return spawned < 0 ? kRefused : "cannot start " + program + ": " + std::strerror(spawned);
}

int WaitFor(pid_t pid) {
  siginfo_t info{};
  // Waits without reaping, takes the child off the list, then reaps it.
  while (::waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOWAIT) < 0 && errno == EINTR) {
  }
  // Until it is reaped, the child's pid cannot pass to another process. Leaving the list first,
  // under the mutex EndAll also takes, means EndAll cannot signal a stranger that got the same
  // number.
  Children().Ended(pid);
  int wstatus = 0;
  while (::waitpid(pid, &wstatus, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(wstatus)) return WEXITSTATUS(wstatus);
  // The shell's convention: a child ended by SIGTERM (15) gives 143.
  if (WIFSIGNALED(wstatus)) return 128 + WTERMSIG(wstatus);
  return -1;
}

bool Kept(const char* entry) {
  static const char* const names[] = {"HOME",          "USER",       "LOGNAME", "PATH", "SHELL",   "TMPDIR",
                                      "SSH_AUTH_SOCK", "KRB5CCNAME", "TERM",    "LANG", "LANGUAGE"};
  const char* eq = std::strchr(entry, '=');
  if (eq == nullptr) return false;
  std::string_view name(entry, static_cast<size_t>(eq - entry));
  // Locale variables are kept by prefix, the others by their whole name: "LC_ALL=C" and
  // "PATH=/bin" pass, "PATHS=x" does not.
  if (name.substr(0, 3) == "LC_") return true;
  return std::any_of(std::begin(names), std::end(names), [&](const char* n) { return name == n; });
}

void CloseBoth(int fds[2]) {
  if (fds[0] >= 0) ::close(fds[0]);
  if (fds[1] >= 0) ::close(fds[1]);
}

}  // namespace

std::vector<std::string> ChildEnvironment() {
  std::vector<std::string> env;
  for (char** e = environ; e != nullptr && *e != nullptr; e++)
    if (Kept(*e)) env.emplace_back(*e);
  return env;
}

void WorkChildren::Ended(pid_t pid) {
  utils::UniqueLock hold(mutex_);
  pids_.erase(std::remove(pids_.begin(), pids_.end(), pid), pids_.end());
}

void WorkChildren::EndAll() {
  utils::UniqueLock hold(mutex_);
  ending_ = true;
  for (pid_t pid : pids_) ::kill(-pid, SIGTERM);  // the child's group
}

void EndWorkProcesses() { Children().EndAll(); }

ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input, bool cleanUp) {
  ProcessResult result;
  // -1 marks an end not made, so that CloseBoth can be called on all three pairs whichever pipe
  // failed.
  int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
  if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
    result.err = std::string("cannot make a pipe: ") + std::strerror(errno);
    CloseBoth(in), CloseBoth(out), CloseBoth(err);
    return result;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The copies on 0, 1 and 2 lose the close-on-exec flag and stay open in the child, while the
  // original ends close there at exec.
  posix_spawn_file_actions_adddup2(&actions, in[0], 0);
  posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  posix_spawn_file_actions_adddup2(&actions, err[1], 2);
  pid_t pid = -1;
  int spawned = Spawn(&pid, argv, &actions, cleanUp);
  // The child's ends are closed here next: as long as this process held out[1] or err[1], reading
  // the outputs would never come to an end.
  posix_spawn_file_actions_destroy(&actions);
  ::close(in[0]), ::close(out[1]), ::close(err[1]);
  if (spawned != 0) {
    result.err = NotStarted(argv[0], spawned);
    ::close(in[1]), ::close(out[0]), ::close(err[0]);
    return result;
  }
  // A program that ends without reading all of its input must not take this one with it:
  // SIGPIPE is held back on this thread while feeding, and discarded afterwards.
  sigset_t pipeSignal, previous;
  sigemptyset(&pipeSignal);
  sigaddset(&pipeSignal, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipeSignal, &previous);
  bool brokenPipe = false;
  // Feed the input and drain both outputs together, so that no pipe fills up and blocks.
  size_t fed = 0;
  int inFd = in[1];
  // With nothing to feed, closing at once lets the child see the end of its input.
  if (input.empty()) ::close(inFd), inFd = -1;
  // A blocking write of a long input would wait for the child to read it, while the child might be
  // waiting for its output to be drained.
  if (inFd >= 0) ::fcntl(inFd, F_SETFL, O_NONBLOCK);
  int open = 2;
  char buffer[1 << 14];
  while (open > 0 || inFd >= 0) {
    // poll skips an entry whose descriptor is -1 and reports no events for it, so closed streams
    // can keep their places.
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; i++) {
      // Any event leads to a read, a hang-up included: the read gives what is left in the pipe,
      // then 0, and only then is the stream closed.
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (i == 0 ? result.out : result.err).append(buffer, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        (i == 0 ? out[0] : err[0]) = -1;
        open--;
      }
    }
    if (inFd >= 0 && fds[2].revents != 0) {
      ssize_t n = ::write(inFd, input.data() + fed, input.size() - fed);
      if (n > 0) fed += static_cast<size_t>(n);
      if (n < 0 && errno == EPIPE) brokenPipe = true;
      if (fed == input.size() || (n < 0 && errno != EAGAIN && errno != EINTR)) ::close(inFd), inFd = -1;
    }
  }
  if (inFd >= 0) ::close(inFd);
  // The pending SIGPIPE has to be taken before the old mask returns, or it would be delivered
  // then. The zero timeout keeps this from waiting.
  if (brokenPipe) {
    timespec now{};
    sigtimedwait(&pipeSignal, nullptr, &now);
  }
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  if (out[0] >= 0) ::close(out[0]);
  if (err[0] >= 0) ::close(err[0]);
  // Waiting comes after the draining, since a child blocked on a full pipe would never end.
  result.status = WaitFor(pid);
  return result;
}

// The errors go to a file because a process the child leaves running may keep that stream open,
// and reading a pipe to its end would wait for that process too. The file is read once the child
// itself has ended.
ProcessResult RunDetaching(const std::vector<std::string>& argv, const std::string& errFile) {
  ProcessResult result;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  int spawned = Spawn(&pid, argv, &actions, false);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    result.err = NotStarted(argv[0], spawned);
    return result;
  }
  result.status = WaitFor(pid);
  std::ifstream file(errFile);
  std::stringstream text;
  text << file.rdbuf();
  result.err = text.str();
  return result;
}

// Blank space at the end is dropped first: in "a\nb \r\n" the last character that counts is b at
// 2, the newline before it is at 1, and the answer is "b". Text of blanks alone gives "".
std::string LastLine(const std::string& text) {
  size_t end = text.find_last_not_of("\r\n \t");
  if (end == std::string::npos) return "";
  size_t start = text.rfind('\n', end);
  start = start == std::string::npos ? 0 : start + 1;
  return text.substr(start, end + 1 - start);
}

}  // namespace remote
