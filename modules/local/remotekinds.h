// What the local kinds do when a line names a host group ("host <- GROUP"): the same steps on
// every machine of the group, through the fleet transport. The kinds keep their own property
// checks and messages; these functions take the values they have already checked.
#pragma once

#include <string>

#include "fsutil.h"
#include "host.h"
#include "ostrel/corebottom/core.h"
#include "ostrel/corebottom/plan.h"

namespace local {

// Takes the "host" property out of properties (the kinds check the rest as before); answers
// its expression, or null.
driverbottom::Expr* TakeHostProperty(corebottom::Properties& properties);

// Evaluates a host property: the group, or null after reporting "the host of KIND NAME must
// be a Host" at the expression.
remote::Group* EvalHost(corebottom::Tools* tools, driverbottom::Expr* host, const std::string& what);

// Directory on a group.
void RemoteDirectoryInitial(const driverbottom::Location* loc, remote::Group* group, const std::string& path,
                            corebottom::ValuePresenter* presenter);
void RemoteDirectoryDesired(const driverbottom::Location* loc, remote::Group* group, const std::string& path,
                            bool hasMode, unsigned mode, FileModePolicy fileMode,
                            corebottom::ValuePresenter* presenter);
void RemoteDirectoryUpdate(remote::Group* group, const std::string& path, bool hasMode, unsigned mode);
void RemoteDirectoryTearDown(remote::Group* group, const std::string& path, const std::string& teardown);

// What a plan says of a line on a group: a plan compares with this machine only, so the line
// is listed as one that may change, naming the group, and nothing is claimed about it.
corebottom::Change RemoteNotPlanned(remote::Group* group, const corebottom::PlanQuestion& question);

// PolicyFile on a group: whether the file is on any machine that has not failed; writing the
// content on every machine (logging what with the path and count when a machine's file
// changed); creating it where missing; removing it.
bool RemoteFileExistsAnywhere(remote::Group* group, const std::string& path);
void RemoteFileWrite(remote::Group* group, const std::string& path, const std::string& content, const std::string& what,
                     size_t count, bool onlyWhereMissing);
void RemoteFileRemove(remote::Group* group, const std::string& path);

}  // namespace local
