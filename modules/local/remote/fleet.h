// The machines of every Host group in this run, what happened to each of them, and the
// bounded fan-out of one line's steps over a group.
//
// Everything here is called from the program's one thread. Only the functions handed to the
// fan-out (FanOut, and AskEveryMachine, OnEveryMachine and LookOnEveryMachine on top of it) run
// on worker threads, one machine each, and what they may touch is: their machine's Connection
// (its master, which no other worker uses), the answer slot of their machine, and what they
// only read (the line's operands, which stay unchanged while the workers run). Shared with
// other workers there is exactly this, each behind its own lock: the registry of child
// processes that a stop signal ends (WorkChildren, process.h), the private directory, made once
// (PrivateFolder, private_dirs.h), both in the run's FleetState below, and the line a step logs
// when it finds a lock held and waits for it (steps.cc). The
// machine's record (changed, failed) is written after the workers have returned, on the
// program's thread.
// At exit, pending pours are sent, every master connection is closed, one summary line per
// machine goes to standard output, the private directory is removed, and the exit status
// becomes 1 when any machine failed. When the program stops (utils::Stop...), the same happens
// except that a pour still being staged is dropped and the stop keeps its own status. A stop
// signal (utils/signals.h) ends every ssh and rsync of the line in flight (their results are
// logged) and stops the run when the line's steps have returned, or before the next line's
// begin: a stop as above, with 128 + N; a signal during the exit keeps the exit's clean-up
// and ends with 128 + N too.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "connection.h"
#include "private_dirs.h"
#include "steps.h"

namespace corebottom {
class Tools;
}

namespace remote {

class Machine {
 public:
  Machine(const std::string& group, const std::string& address, const HostSettings& settings)
      : connection(group, address, settings) {}

  Connection connection;
  bool changed = false;
  bool failed = false;
  std::string failure;
  double seconds = 0;  // how long its last step of a fan-out took (for the run record)
  int filesWritten = 0;  // by the pours into it in this run, so far, and removed by their prunes (written by its own worker)
};

// A named group of machines sharing their settings.
class Group {
 public:
  Group(std::string name, const std::vector<std::string>& addresses, const HostSettings& settings);

  const std::string& Name() const { return name_; }
  const std::vector<std::unique_ptr<Machine>>& Machines() const { return machines_; }
  const std::string& Key() const { return key_; }

 private:
  std::string name_;
  std::string key_;
  std::vector<std::unique_ptr<Machine>> machines_;
};

// The group of this name, addresses and settings, made on first use (so the modes of one
// Host line share their machines). parallel points at the run's bound (read on every fan-out).
Group* ObtainGroup(const std::string& name, const std::vector<std::string>& addresses, const HostSettings& settings,
                   const int* parallel);

// Sends the pending pour, if any.
void SendPendingPour();

// The one bounded fan-out of the fleet: runs work(i, connection) for every machine i that has
// not failed, at most --parallel of them at once (not given: DefaultBound), and returns when
// every one has returned. The masters of the machines not yet connected all start at once (up to
// kDefaultParallel at a time, whatever --parallel says), so a group's connections cost one ssh
// start, not one per round, and each machine's work starts as soon as its own master is up: a
// machine that answers fast does not wait for the slowest one's connection. No work starts once
// a stop signal came (the run stops first).
void FanOut(Group* group, const std::function<void(size_t, Connection&)>& work);

// What ask answered on each machine, in the group's machine order; absent for a machine that
// had failed before (and was not asked).
template <class Answer, class Ask>
std::vector<std::optional<Answer>> AskEveryMachine(Group* group, const Ask& ask) {
  std::vector<std::optional<Answer>> answers(group->Machines().size());
  FanOut(group, [&](size_t i, Connection& c) { answers[i] = ask(c); });
  return answers;
}

// Takes in what each machine's step did (absent: it was not asked), in machine order: every
// note is logged, every change is logged as "local: GROUP ADDRESS: CHANGE" and marks the
// machine changed, a failure is logged as "local: GROUP ADDRESS: REASON" and marks it failed
// (every later step skips it). After a stop signal a failure says so, and the run stops.
void Report(Group* group, std::vector<std::optional<StepResult>> results);

// Runs step on every machine of group that has not failed, at most the bound at once, and
// reports what each did (see Report). Pending pours are sent first.
void OnEveryMachine(Group* group, const std::function<StepResult(Connection&)>& step);

// What look answered on every machine of group that has not failed, in machine order; a look
// that fails (its answer's error) is reported as a failure of its machine (see Report) and
// answered as absent, like a machine that had failed before. Nothing marks a machine changed.
template <class Answer, class Look>
std::vector<std::optional<Answer>> LookOnEveryMachine(Group* group, const Look& look) {
  SendPendingPour();
  std::vector<std::optional<Answer>> answers = AskEveryMachine<Answer>(group, look);
  std::vector<std::optional<StepResult>> results(answers.size());
  for (size_t i = 0; i < answers.size(); i++) {
    if (!answers[i]) continue;
    results[i].emplace().error = answers[i]->error;
    if (!answers[i]->error.empty()) answers[i].reset();
  }
  Report(group, std::move(results));
  return answers;
}

// The tree of a copy into one group's directory; sent when the copy into it is finished, when
// the next remote step starts, or at exit. Its files are read where the source has them
// (tree.source); only what no source folder holds (a file whose source is not a file, or not
// at its name below the first one's folder) is staged, in a staging folder of the private
// folder made for the pour (stage: then tree.source), which goes when the pour was sent.
struct PendingPour {
  Group* group = nullptr;
  PourTree tree;
  std::string stage;  // the pour's staging folder, "" while it needs none
  // Called once just before the pour is sent, whenever that is: its destination settles where
  // the names are read (tree.source).
  std::function<void()> settle;
  // When set (a planned pour), sources that are not regular files are listed here instead of
  // being logged.
  std::vector<std::string>* skipped = nullptr;
  // The same for sources named as this module's temporary files.
  std::vector<std::string>* reserved = nullptr;
  int recordLine = -1;  // the run record's line of the pour (ostrel/corebottom/record.h)
};

// A fresh staging folder in the private directory; empty, with a reason, when it cannot be made.
std::string NewStageFolder(const std::string& root, std::string& error);

// A new pour into root on group (the previous pending pour is sent first), to be filled by its
// destination (pour/group_pour.h). error is left alone: nothing is made before a file needs it.
PendingPour* BeginPour(Group* group, const std::string& root, bool fixedMode, unsigned mode, std::string& error);

// How many machines of a group of size machines are worked on at once when --parallel is not
// given: all of them, up to kDefaultParallel.
constexpr int kDefaultParallel = 32;
int DefaultBound(size_t machines);


// The end of the fleet's part of a run: the pending pour is sent, the ssh masters are told to
// end, the summary is printed and the private folders are removed; with exitOnFailure (the end
// of the process), a stop signal or a failed machine ends the process with its status. The
// fleet installs no hook of its own: the module's run object (run.h) calls this at exit and
// EndFleetOnStop on a stop, in its fixed order, once a group was made. Callable from tests.
void FinishRun(bool exitOnFailure);

// A stop (no exit handler runs after it): a pour that was being staged is dropped (it may be
// half done) and the rest is finished as FinishRun(false) does.
void EndFleetOnStop();

// The summary lines FinishRun prints, in order of first use.
std::vector<std::string> Summary();

// The fleet's part of a run: the groups made so far (in order of first use), the pour not yet
// sent, the bound of parallel machines, the private folder and the children a stop ends. Held by the run object
// (run.h: RunState::fleet), never destroyed; the functions above reach it through it, on the
// program's thread but for the private folder and the children, which guard themselves.
struct FleetState {
  std::vector<std::unique_ptr<Group>> groups;
  std::unique_ptr<PendingPour> pending;
  const int* parallel = nullptr;  // the run's --parallel (0 or less: not given)
  int stages = 0;                 // staging folders made
  PrivateFolder folder;
  WorkChildren children;  // the ssh and rsync processes a stop signal ends (process.h)
  corebottom::Tools* limitTools = nullptr;  // the run's --limit, set at registration (limit.h)
};

}  // namespace remote
