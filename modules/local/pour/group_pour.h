// A copy into a directory of every machine of a group: the files are staged on this machine
// and sent to each machine by rsync when the copy is finished (remote/fleet.h); in a plan,
// staged the same way and never sent, each machine being asked what the pour would do there.
#pragma once

#include <string>

#include "ostrel/corebottom/core.h"
#include "ostrel/corebottom/plan.h"
#include "pour/destination.h"
#include "remote/fleet.h"

namespace local {

// The destination a copy into path on group pours into (stops when the staging folder cannot
// be made).
// With rules, excluded names are neither sent nor removed; with a prune, rsync removes what the
// source does not have (--delete), excluded names and those the source holds and does not send
// protected.
corebottom::FileDest* BeginGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode,
                                         const PourRules* rules = nullptr);

// Its planning form: what the copy would do on each machine.
// With question.Diff, the diff of each file a machine would have replaced, read there.
corebottom::PlanningDest* PlanGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode,
                                            const PourRules* rules = nullptr,
                                            const corebottom::PlanQuestion& question = {});

// ---- For releases (pour/group_release.h) ----
// A destination that takes what is poured into pour->tree exactly as the group's pour does
// (sent from where the sources are, or staged), and sends nothing: the caller calls
// pour->settle() once the copy is over, sends the tree, and removes pour->stage when one was made.
corebottom::FileDest* NewStagingDest(remote::PendingPour* pour);

}  // namespace local
