// A run's plan: for each target named, what the last phase would do, action by action, in the
// order it would act; worked out after the desired state and printed instead of changing
// anything.
#pragma once

#include <string>
#include <vector>

#include "ostrel/corebottom/plan.h"

namespace plan {

struct TargetPlan {
  std::string Name;
  std::vector<corebottom::PlanEntry> Entries;
};

struct Counts {
  int Create = 0;
  int Change = 0;
  int Remove = 0;
  int Unchanged = 0;
  int Undescribed = 0;  // would run, but the kind does not describe its changes

  // Whether the run would (or might) change anything.
  bool AnyChange() const { return Create + Change + Remove + Undescribed > 0; }
};

struct Plan {
  bool TearDown = false;  // the last phase would tear down (--teardown)
  std::vector<TargetPlan> Targets;

  Counts Count() const;
};

// What the last phase would do for target, asked of its actions in the order that phase
// would call them: every action for an update (with --destroy, those marked "destroy" torn
// down), last action first for a teardown. Runs in the desired-state mode, after it; changes
// nothing. A target that is not a core target is one entry that does not describe itself.
TargetPlan PlanTarget(corebottom::Tools* tools, corebottom::Target* target);

// "file:line" of loc, the file by its last path element; "" without a location.
std::string Position(const driverbottom::Location* loc);

// The plan as text for people; entries that would change nothing only when verbose. Every
// value and item is shown as secrets.Shown gives it, and every line is masked of secrets. With
// diff (--diff), each entry's diffs follow its fields and lists; without it they are never shown.
std::string Text(const Plan& plan, const corebottom::Secrets& secrets, bool verbose, bool diff = false);

// The plan as one JSON document (see docs/plan.md), with the same masking as Text; with diff,
// every change has its diffs under "diffs" (without it the key is left out).
std::string Json(const Plan& plan, const corebottom::Secrets& secrets, bool diff = false);

}  // namespace plan
