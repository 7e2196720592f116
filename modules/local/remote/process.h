// Starting programs by argument vector (never through a shell) and collecting what they say.
#pragma once

#include <signal.h>
#include <sys/types.h>

#include <string>
#include <vector>

#include "morvel/utils/thread_annotations.h"

namespace remote {

struct ProcessResult {
  int status = -1;  // the exit status; 128 + N when killed by signal N; -1 when it did not start
  std::string out;  // standard output
  std::string err;  // standard error (or why it did not start)
  bool Ok() const { return status == 0; }
};

// The work children running now, and whether the run is stopping: held by the fleet's state,
// which the run object owns (run.h), and used by the functions below from any thread. A child is
// listed from its start until it has ended and before it is reaped, so a signal never reaches a
// process id used again. Children start at once from many threads (no lock is held while one
// starts): one that started while the run began to stop is ended by its own starter, so that
// EndAll ends it or it ends itself, and none is left running.
class WorkChildren {
 public:
  // Runs start (which starts one child, sets its pid and answers 0 or an errno) unless the run
  // is stopping and this is work: -1 then. A work child that started is listed.
  template <class Starter>
  int Start(bool cleanUp, pid_t* pid, Starter start) EXCLUDES(mutex_) {
    if (!cleanUp && Ending()) return -1;
    const int started = start();
    if (started != 0 || cleanUp) return started;
    utils::UniqueLock hold(mutex_);
    pids_.push_back(*pid);
    if (ending_) ::kill(-*pid, SIGTERM);  // EndAll came while it started: ended as EndAll ends the others
    return started;
  }
  // Takes pid off the list (it has ended).
  void Ended(pid_t pid) EXCLUDES(mutex_);
  // The run is stopping: every listed child's process group gets SIGTERM, and no work starts.
  void EndAll() EXCLUDES(mutex_);

 private:
  bool Ending() EXCLUDES(mutex_) {
    utils::UniqueLock hold(mutex_);
    return ending_;
  }

  utils::Mutex mutex_;
  std::vector<pid_t> pids_ GUARDED_BY(mutex_);
  bool ending_ GUARDED_BY(mutex_) = false;
};

// Every child starts with no signal blocked, with ChildEnvironment() as its environment, and as
// the leader of a process group of its own (so a terminal's signals reach this program only).
//
// Work and clean-up: a child started for the run's work (the default) is ended with SIGTERM by
// EndWorkProcesses, and none starts after it; a clean-up child (cleanUp: telling a master to
// exit while the run stops) is never ended and always starts.

// Runs argv[0] (looked up in PATH) with input on its standard input, and waits for it. Safe to
// call from several threads at once.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "", bool cleanUp = false);

// Runs argv with standard input and output on /dev/null and standard error into the file
// errFile, and waits only for the process itself: a child it leaves running in the background
// (an ssh master) does not hold the call up. err holds the file's content.
ProcessResult RunDetaching(const std::vector<std::string>& argv, const std::string& errFile);

// The run is stopping (a stop signal): sends SIGTERM to every work child running now (to its
// process group: rsync's ssh too), and
// refuses to start any other (their result: status -1, err "not started: the run is
// stopping"). Safe from any thread, once or more.
void EndWorkProcesses();

// The environment of every child, as NAME=VALUE: only what ssh and rsync need from this
// process's environment (HOME, USER, LOGNAME, PATH, SHELL, TMPDIR, SSH_AUTH_SOCK, KRB5CCNAME,
// TERM, LANG, LANGUAGE and LC_*), so that values an environment file set (tokens, passwords)
// never reach them. The names kept pass with whatever value they have, an environment file's included.
std::vector<std::string> ChildEnvironment();

// The last non-empty line of text, for one-line reasons.
std::string LastLine(const std::string& text);

}  // namespace remote
