// A copy into a new release on every machine of a group (release/release_line.h).
//
// The tree is taken as the group's pour takes it (pour/group_pour.h: sent from where the
// sources are, or staged on this machine). When the copy is finished each machine is asked, as a plan asks, whether the tree differs from its
// current release: rsync's dry run against the current release (the pour's own comparison) and
// what the current release holds that the tree leaves out. When it differs on no machine,
// nothing is made anywhere. Otherwise every machine receives ROOT/releases/ID.unfinished by the
// group's rsync pour with --link-dest at its current release (identical files are hard links to
// it), in parallel within --parallel; only then does the line switch them all (Line::SwitchAll,
// which switches none when any machine failed).
#pragma once

#include "ostrel/corebottom/plan.h"
#include "release/release_line.h"

namespace local {

corebottom::FileDest* BeginGroupReleaseCopy(release::Line* line);

// Its planning form: staged the same way and never sent; each machine answers the same look.
corebottom::PlanningDest* PlanGroupReleaseCopy(release::Line* line);

}  // namespace local
