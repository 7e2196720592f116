// One Release line in one run: what each machine held when the line examined it, the id of the
// release it makes, and what follows a pour, written once against the Place (this machine, or
// every machine of a group at once):
//
//   1. the pour: each machine receives ROOT/releases/ID.unfinished complete (pour/release_dest.h
//      here, pour/group_release.h on a group), or holds a current release identical to the
//      tree, which then makes no release anywhere;
//   2. the switch: only when no machine of the place has failed, every machine finishes the
//      release and points ROOT/current at it (Machine::SwitchRelease), all in one fan-out. When
//      a machine fails before it, no machine switches; when one fails during it, every machine
//      that switched is switched back to the release it had (no current when it had none);
//      either way each failure is named and the run stops (status 1);
//   3. the check, when the line has one: run on every machine; when it fails on any, every
//      machine is switched back, each failure named with its output, and the run stops;
//      a release switched back from (step 2 or 3) is removed, so that it is never taken for
//      the release before the current one (a rollback's, or keep's, which it would protect);
//   4. keep: releases beyond keep are removed on each machine, oldest first, never the current
//      one nor the one before it, never one made by hand.
//
// A rollback is steps 2 and 3 to the release before the current one on each machine.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ostrel/corebottom/plan.h"
#include "morvel/driverbottom/driverbottom.h"
#include "place/line_changes.h"
#include "place/place.h"
#include "release/layout.h"

namespace local::release {

// What one machine held when the line examined it.
struct Held {
  std::optional<std::string> current;  // the release ROOT/current names; absent: there is no current
  Sorted releases;
  bool rootMissing = false;
  bool releasesMissing = false;
};

class Line {
 public:
  Line(std::string name, std::string root, int keep, std::vector<std::string> check, int checkSeconds, Place* place)
      : name_(std::move(name)),
        root_(std::move(root)),
        keep_(keep),
        check_(std::move(check)),
        checkSeconds_(checkSeconds),
        place_(place),
        changes_(driverbottom::New<LineChanges>("Release " + name_)) {}

  const std::string& Name() const { return name_; }
  const std::string& Root() const { return root_; }
  Place* Where() const { return place_; }
  int Keep() const { return keep_; }
  const std::vector<std::string>& Check() const { return check_; }
  // The machines where this run switched the release (or its plan would): what a Command's
  // `when <- [rel]` waits for.
  LineChanges* Changes() const { return changes_; }

  // Examines every machine (Machine::ExamineReleases); a layout that cannot be used (ROOT not a
  // directory, ROOT/current not a link to a release of ROOT/releases, ...) is refused through
  // refuse on this machine and fails the machine on a group. Answers what each holds.
  const std::vector<std::optional<Held>>& Examine(const Place::Refusal& refuse);
  const std::vector<std::optional<Held>>& HeldNow() const { return held_; }

  // Why the layout a machine answered cannot be used (empty: it can).
  std::string Refusal(const ReleaseRoot& found) const;

  // The id of the release this run makes: later than every release of every machine.
  const std::string& NewId();
  std::string ReleasePath(const std::string& id) const { return root_ + "/" + kReleasesDir + "/" + id; }
  std::string UnfinishedPath(const std::string& id) const { return ReleasePath(id) + kUnfinished; }
  // The current release of machine i (absent: none, or the machine failed).
  std::optional<std::string> CurrentOf(size_t i) const;

  // The update of the line itself: ROOT and ROOT/releases made (here ROOT is then locked for the
  // run), every machine examined again, unfinished releases swept.
  void Prepare();
  // Steps 2 to 4 once every machine holds the release complete.
  void SwitchAll();
  // --rollback: steps 2 and 3 to the release before each machine's current one; a machine with
  // none stops the run before anything changes.
  void RollBack();

  // Plans. The line's own update (or rollback); and, for the pour, the switch and keep that
  // follow it on machine i.
  corebottom::Change PlanPrepare(size_t i, bool rollback, const corebottom::PlanQuestion& question) const;
  void PlanSwitch(size_t i, corebottom::Change& change, const corebottom::PlanQuestion& question);

 private:
  // Points every machine at to[i] (absent: leave it). Answers the machines that failed.
  void SwitchEach(const std::vector<std::optional<std::string>>& to);
  // Switches every machine that has not failed back to what it held (previous); with
  // dropNew, the release this run made is removed there too (it was live, and failed).
  void SwitchBack(const std::vector<std::optional<std::string>>& previous, bool dropNew);
  // Runs the check; on a failure switches back to previous (see SwitchBack) and stops.
  void CheckEach(const std::vector<std::optional<std::string>>& previous, bool dropNew);
  [[noreturn]] void Stop(const std::string& why) const;

  std::string name_;
  std::string root_;
  int keep_;
  std::vector<std::string> check_;
  int checkSeconds_;
  Place* place_;
  LineChanges* changes_;
  std::vector<std::optional<Held>> held_;
  std::string id_;
};

}  // namespace local::release
