// Plans of the local module's kinds: what an update or a teardown would do to one machine,
// worked out from what the machine answered when it was examined, never by writing. The kinds
// call these from their DescribeChange and PlanAttach, once per machine of their place; each
// follows exactly the steps of the call it describes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ostrel/corebottom/plan.h"
#include "place/machine.h"

namespace local {

// A Directory line as its desired state says (path cleaned, mode when given).
struct DirectoryPlanInput {
  std::string path;
  bool hasMode = false;
  unsigned mode = 0;
  std::string teardown;  // preserve | empty | delete
};

// What a plan examined of a Directory line on one machine: the levels of the path (an update)
// or its tree (a teardown).
struct DirectoryExamined {
  Levels levels;
  Tree tree;
  std::string error;  // why the machine could not be examined
};

// What the line's update or teardown would do on machine, from what it examined there. Update:
// every missing level created, the permission bits set when they differ; a level in the way
// says the update would stop. Teardown: nothing (preserve), the directory removed when it is
// empty (empty), the tree removed but for its mount points (delete: the entries it holds are
// listed). The levels and entries it counts go to the plan ledger, under the machine's keys.
corebottom::Change PlanDirectory(const Machine& machine, const DirectoryPlanInput& directory,
                                 const DirectoryExamined& examined, const corebottom::PlanQuestion& question);

// What one policy file would hold as the last phase goes on: the file as it is, then as each
// planned call would leave it. Made once per PolicyFile line, used in the order of the calls.
class PolicyFilePlan {
 public:
  // The line's own call: an update creates the file with emptyContent when it does not exist;
  // a teardown "delete" removes it.
  corebottom::Change Ensure(const std::string& path, const std::string& teardown, const std::string& emptyContent,
                            const corebottom::PlanQuestion& question);
  // An attachment: the file rewritten with content (every document attached so far, documents
  // of them) when that differs from what it would hold.
  corebottom::Change Attach(const std::string& path, const std::string& content,
                            const corebottom::PlanQuestion& question);
  // What the file holds on its machine before the run (nothing: no file; read by the kind), and
  // the key under which its planned removal is remembered (see PlanRemoved).
  PolicyFilePlan(std::optional<std::string> content, std::string removedKey)
      : content_(std::move(content)), removedKey_(std::move(removedKey)) {}

 private:
  // What the file holds at this point of the planned run (nothing: there is no file).
  std::optional<std::string> content_;
  std::string removedKey_;
};

// The paths that earlier calls of the planned run would have removed, so that later calls see
// the machine as it would be then (a policy file removed before the directory that held it is
// torn down "empty"). One set for the process: a run plans once.
void PlanRemoved(const std::string& path);
bool PlannedRemoved(const std::string& path);
// The same for the directories that earlier calls would have created (the directory a pour
// goes into, made by its Directory line first).
void PlanCreated(const std::string& path);
bool PlannedCreated(const std::string& path);

// The key of path on a machine of a host group, for PlanRemoved and PlanCreated: the paths
// of one machine are apart from this machine's and from every other's (Machine::LedgerKey).
std::string MachinePath(const std::string& machine, const std::string& path);

// Adds to change the list title of items (at most limit kept, the total counted), when there are
// any.
void AddPlanList(corebottom::Change& change, const std::string& title, const std::vector<std::string>& items,
                 size_t limit);

// The octal text of permission bits, as the kinds show them ("0755").
std::string OctalMode(unsigned mode);

}  // namespace local

#include "pour/destination.h"

namespace local {

// A planning destination for a copy into the directory of holder, a Directory's value on this
// machine (see PlanCopyIntoHolder): poured into, it changes nothing, and then describes what
// the copy would do: the directories it would create, the files it would write, the modes it
// would set, what a prune would remove, the sources it would skip, the leftovers it would
// remove, and the error that would stop it; with question.Diff, the diff of each file it
// would replace.
corebottom::PlanningDest* PlanPour(corebottom::DestHolder* holder, const corebottom::PlanQuestion& question);

}  // namespace local
