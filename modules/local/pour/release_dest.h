// A copy into a new release on this machine (release/release_line.h): what files.copy pours
// into when a Release line is here.
//
// Every file poured is compared with the current release's file of the same name, exactly as
// a pour compares (PlanFileAt). Nothing at all is made until the first difference, so that a
// tree identical to the current release makes no release and changes nothing. From then on
// ROOT/releases/ID.unfinished exists: every file identical to the current release's is a hard
// link to it (no copy, no new disk space; it keeps that file's mode and owner), and every other
// file is written there durably as the pour writes (WriteFileAt: its own bits from the source,
// masked by the umask). What the current release holds that the tree leaves out is a
// difference too. When the root is finished the line switches (Line::SwitchAll); a file that
// changed while it was read leaves the release unfinished and stops the run.
#pragma once

#include "ostrel/corebottom/plan.h"
#include "release/release_line.h"

namespace local {

corebottom::FileDest* BeginReleaseCopy(release::Line* line);

// Its planning form: the same comparison, nothing made. Its change: unchanged, or the files it
// would write, the files it would link, what the new release would leave out, and the switch.
corebottom::PlanningDest* PlanReleaseCopy(release::Line* line);

}  // namespace local
