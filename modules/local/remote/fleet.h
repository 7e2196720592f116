// The machines of every Host group in this run, what happened to each of them, and the
// bounded fan-out of one line's steps over a group.
//
// Everything here is called from the program's one thread; only the step functions handed to
// OnEveryMachine run on worker threads, and they must touch nothing but their Connection.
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
#include <string>
#include <vector>

#include "connection.h"
#include "steps.h"

namespace remote {

class Machine {
 public:
  Machine(const std::string& group, const std::string& address, const HostSettings& settings)
      : connection(group, address, settings) {}

  Connection connection;
  bool changed = false;
  bool failed = false;
  std::string failure;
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

// Runs step on every machine of group that has not failed, at most the bound at once. Then, in
// address order: every change is logged as "local: GROUP ADDRESS: CHANGE" and marks the
// machine changed; a failure is logged as "local: GROUP ADDRESS: REASON" and marks it failed
// (every later step skips it). Pending pours are sent first.
void OnEveryMachine(Group* group, const std::function<StepResult(Connection&)>& step);

// A tree staged for one group's directory; sent when the copy into it is finished, when the
// next remote step starts, or at exit.
struct PendingPour {
  Group* group = nullptr;
  PourTree tree;
  // When set (a planned pour), sources that are not regular files are listed here instead of
  // being logged.
  std::vector<std::string>* skipped = nullptr;
  // The same for sources named as this module's temporary files.
  std::vector<std::string>* reserved = nullptr;
  int recordLine = -1;  // the run record's line of the pour (ostrel/corebottom/record.h)
};

// A fresh staging folder in the private directory (a planned pour stages there and is never
// sent); empty, with a reason, when it cannot be made.
std::string NewStageFolder(const std::string& root, std::string& error);

// A new staging tree for root on group (the previous pending pour is sent first). Answers
// null with a reason when the staging folder cannot be made.
PendingPour* BeginPour(Group* group, const std::string& root, bool fixedMode, unsigned mode, std::string& error);

// Sends the pending pour, if any.
void SendPendingPour();

// The end of the run as described above; registered on the first group, callable from tests.
void FinishRun(bool exitOnFailure);

// The summary lines FinishRun prints, in order of first use.
std::vector<std::string> Summary();

}  // namespace remote
