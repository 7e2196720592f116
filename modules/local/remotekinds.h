// What the local kinds do when a line names a host group ("host <- GROUP"): the same steps on
// every machine of the group, through the fleet transport. The kinds keep their own property
// checks and messages; these functions take the values they have already checked.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "fs/file_writer.h"
#include "kinds/host.h"
#include "ostrel/corebottom/core.h"
#include "ostrel/corebottom/plan.h"
#include "kinds/plan_local.h"

namespace local {

// Takes the "host" property out of properties (the kinds check the rest as before); answers
// its expression, or null.
driverbottom::Expr* TakeHostProperty(corebottom::Properties& properties);

// Evaluates a host property: the group, or null after reporting "the host of KIND NAME must
// be a Host" at the expression.
remote::Group* EvalHost(corebottom::Tools* tools, driverbottom::Expr* host, const std::string& what);

// One plan entry for a line out of the changes of every machine of group, in machine order
// (absent: the machine could not be examined); see RemoteDirectoryPlan.
corebottom::Change MergeMachineChanges(remote::Group* group,
                                       const std::vector<std::optional<corebottom::Change>>& changes);

// Directory on a group.
void RemoteDirectoryInitial(const driverbottom::Location* loc, remote::Group* group, const std::string& path,
                            corebottom::ValuePresenter* presenter);
void RemoteDirectoryDesired(const driverbottom::Location* loc, remote::Group* group, const std::string& path,
                            bool hasMode, unsigned mode, FileModePolicy fileMode,
                            corebottom::ValuePresenter* presenter);
void RemoteDirectoryUpdate(remote::Group* group, const std::string& path, bool hasMode, unsigned mode);
void RemoteDirectoryTearDown(remote::Group* group, const std::string& path, const std::string& teardown);

// What a plan says of a line on a group: every machine is examined, read-only and in parallel
// within the bound, and the one entry of the line says what would change on each of them:
// its fields and lists are named "GROUP ADDRESS: ..." after the machine, and a machine that
// cannot be examined (now or in an earlier step) has a list "GROUP ADDRESS: cannot be
// examined" with the reason, so that it is never taken for unchanged. The entry is "+" or "-"
// when every machine would be created or removed, unchanged when none would change and none
// failed, and "~" otherwise.
corebottom::Change RemoteDirectoryPlan(remote::Group* group, const DirectoryPlanInput& directory,
                                       const corebottom::PlanQuestion& question);

// What a PolicyFile line and its attachments would do on every machine of its group: one
// PolicyFilePlan per machine, read from the machines on first use.
class RemotePolicyFilePlan {
 public:
  corebottom::Change Ensure(remote::Group* group, const std::string& path, const std::string& teardown,
                            const std::string& emptyContent, const corebottom::PlanQuestion& question);
  corebottom::Change Attach(remote::Group* group, const std::string& path, const std::string& content,
                            const corebottom::PlanQuestion& question);

 private:
  void read(remote::Group* group, const std::string& path);

  bool read_ = false;
  std::vector<std::optional<PolicyFilePlan>> plans_;  // by machine; absent where it failed
};

// PolicyFile on a group: whether the file is on any machine that has not failed; writing the
// content on every machine (logging what with the path and count when a machine's file
// changed); creating it where missing; removing it.
bool RemoteFileExistsAnywhere(remote::Group* group, const std::string& path);
void RemoteFileWrite(remote::Group* group, const std::string& path, const std::string& content, const std::string& what,
                     size_t count, bool onlyWhereMissing);
void RemoteFileRemove(remote::Group* group, const std::string& path);

}  // namespace local
