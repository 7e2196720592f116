/*
 * Carries out one line's work on this machine or on the machines of a group, with a null group_
 * choosing the local branch. Work goes out through ForEach, which passes each callback a machine
 * index; the callback fills the slot of that index, so parallel workers never share an element,
 * and an empty slot means that machine gave no answer. After the fan-out the slots are read in
 * machine order, to mark the line's record and to log or report. The indexes of machines_,
 * group_->Machines() and the result vectors must therefore agree.
 */
#include "place/place.h"

#include "kinds/plan_local.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/record.h"
#include "place/remote_machine.h"
#include "place/this_machine.h"
#include "pour/destination.h"
#include "pour/group_pour.h"
#include "run.h"

namespace local {

// machines_ gives both forms the same view: the local one borrows the ThisMachine singleton and
// leaves owned_ empty, while a group's wrappers live in owned_. The list is filled only here, so
// it matches group->Machines() by index only while that list keeps its size and order.
Place::Place(remote::Group* group) : group_(group) {
  if (group == nullptr) {
    machines_.push_back(&ThisMachine::Get());
    return;
  }
  for (const auto& m : group->Machines()) {
    owned_.push_back(std::make_unique<RemoteMachine>(m.get()));
    machines_.push_back(owned_.back().get());
  }
}

Place* Place::Here() {
  static Place* here = new Place(nullptr);  // never destroyed, as the run state
  return here;
}

Place* Place::Of(remote::Group* group) {
  // The reference is to the map's own slot, null for a group seen for the first time, so the
  // assignment below is what later calls find.
  Place*& place = RunState::This().places[group];
  if (place == nullptr) place = new Place(group);
  return place;
}

size_t Place::IndexOf(const Machine& m) const {
  for (size_t i = 0; i < machines_.size(); i++)
    if (machines_[i] == &m) return i;
  return machines_.size();
}

// i must be below Count(); the value IndexOf gives for a foreign machine would read past the end.
bool Place::Failed(size_t i) const { return group_ != nullptr && group_->Machines()[i]->failed; }

bool Place::Untouched(size_t i) const {
  if (group_ == nullptr) return false;
  const remote::Machine& m = *group_->Machines()[i];
  return !m.changed && !m.failed;
}

std::string Place::ValueName(const std::string& kind) const { return (group_ ? "Remote" : "Local") + kind; }

std::string Place::Where(const std::string& path) const {
  return group_ != nullptr ? group_->Name() + ":" + path : path;
}

corebottom::FileDest* Place::BeginCopyInto(const std::string& path, FileModePolicy fileMode,
                                          LineChanges* changes, const PourRules* rules) {
  corebottom::FileDest* dest = group_ != nullptr ? BeginGroupCopyInto(group_, path, fileMode, rules)
                                                 : local::BeginCopyInto(path, fileMode, rules);
  return changes != nullptr ? NoteCopyChanges(dest, this, changes) : dest;
}

corebottom::PlanningDest* Place::PlanCopyInto(corebottom::DestHolder* holder, const std::string& path,
                                              FileModePolicy fileMode, LineChanges* changes,
                                              const PourRules* rules, const corebottom::PlanQuestion& question) {
  // Only the local planner uses holder, and it gets neither path, fileMode nor rules; the group
  // planner takes those instead.
  corebottom::PlanningDest* dest = group_ != nullptr ? PlanGroupCopyInto(group_, path, fileMode, rules, question)
                                                     : PlanPour(holder, question);
  return changes != nullptr ? NotePlannedCopyChanges(dest, this, changes) : dest;
}

std::string Place::PlaceName() const { return group_ != nullptr ? "host " + group_->Name() : "this machine"; }

void Place::DescribeIn(driverbottom::IndentWriter& w) const {
  if (group_ != nullptr) w.TextAttr("host", group_->Name());
}

void Place::ForEach(const std::function<void(size_t, Machine&)>& work) {
  if (group_ == nullptr) return work(0, *machines_[0]);
  remote::SendPendingPour();
  // The connection is ignored because each RemoteMachine already holds its own.
  remote::FanOut(group_, [&](size_t i, remote::Connection&) { work(i, *machines_[i]); });
}

void Place::Settle(const std::vector<std::optional<std::string>>& failures, const Refusal& refuse) {
  if (group_ == nullptr) {
    if (!failures[0] || failures[0]->empty()) return;
    // If refuse returns, so does Examine, with slot 0 already emptied; callers must check it
    // before use.
    if (refuse) return refuse(*failures[0]);
    utils::StopThroughLoggerf("local: %s", {*failures[0]});
  }
  std::vector<std::optional<remote::StepResult>> results(failures.size());
  // An asked machine gets a result even when its reason is empty. For example, {"", absent, "no
  // access"} becomes a result without error, no result, and a result with an error.
  for (size_t i = 0; i < failures.size(); i++)
    if (failures[i]) results[i].emplace().error = *failures[i];
  remote::Report(group_, std::move(results));
}

void Place::Act(const std::function<Done(Machine&)>& act, LineChanges* changes) {
  ActOn([&](size_t, Machine& m) { return act(m); }, changes);
}

void Place::ActOn(const std::function<Done(size_t, Machine&)>& act, LineChanges* changes) {
  std::vector<std::optional<Done>> done(Count());
  ForEach([&](size_t i, Machine& m) { done[i] = act(i, m); });
  // Marked before reporting, because a local error below stops the run, and a Done may hold
  // changes as well as an error.
  if (changes != nullptr)
    for (size_t i = 0; i < Count(); i++)
      if (done[i] && done[i]->Changed()) changes->Changed(i);
  if (group_ == nullptr) {
    // The lines come before the error so that what was done ahead of a failure is still logged and
    // recorded.
    for (const Done::Line& line : done[0]->lines) {
      utils::Logf("local: %s", {line.text});
      if (line.recorded) corebottom::RecordPath(*line.recorded, line.path);
      if (line.pathless) corebottom::RecordDid(line.text);
    }
    if (!done[0]->error.empty()) utils::StopThroughLoggerf("local: %s", {done[0]->error});
    return;
  }
  std::vector<std::optional<remote::StepResult>> results(Count());
  for (size_t i = 0; i < Count(); i++) {
    if (!done[i]) continue;
    remote::StepResult& r = results[i].emplace();
    r.error = done[i]->error;
    // Notes and changes each keep their own order but lose their interleaving: note A, change B,
    // note C become notes {A, C} and changes {B}.
    for (const Done::Line& line : done[i]->lines) (line.IsChange() ? r.changes : r.notes).push_back(line.text);
  }
  remote::Report(group_, std::move(results));
}

corebottom::Change Place::PlanEntry(const std::vector<std::optional<corebottom::Change>>& changes,
                                    LineChanges* record) const {
  using corebottom::PlanAction;
  if (record != nullptr)
    for (size_t i = 0; i < changes.size(); i++)
      if (changes[i] && changes[i]->Action != PlanAction::UNCHANGED) record->WouldChange(i);
  if (group_ == nullptr) return changes[0].value_or(corebottom::Change{});
  corebottom::Change merged;
  bool failed = false, first = true, same = true;
  PlanAction common = PlanAction::UNCHANGED;
  for (size_t i = 0; i < Count(); i++) {
    const std::string prefix = machines_[i]->Name() + ": ";
    if (!changes[i]) {
      failed = true;
      merged.Lists.push_back({prefix + "cannot be examined", {group_->Machines()[i]->failure}, 1});
      continue;
    }
    const corebottom::Change& c = *changes[i];
    // The first machine that could be examined sets the action the others are compared with, so an
    // absent slot 0 does not decide it.
    if (first) common = c.Action;
    same = same && c.Action == common;
    first = false;
    for (corebottom::PlanField field : c.Fields) {
      field.Name = prefix + field.Name;
      merged.Fields.push_back(field);
    }
    for (corebottom::PlanList list : c.Lists) {
      list.Title = prefix + list.Title;
      merged.Lists.push_back(list);
    }
    for (corebottom::PlanDiff diff : c.Diffs) {  // only the machines where the content differs have one
      diff.Title = prefix + diff.Title;
      merged.Diffs.push_back(diff);
    }
  }
  bool anything = failed || !merged.Fields.empty() || !merged.Lists.empty();
  // A shared action is taken only if no machine failed and at least one was examined. The next
  // line then lifts UNCHANGED to CHANGE if there is anything to show: two UNCHANGED machines, one
  // of them with a field, give CHANGE.
  if (!failed && same && !first) merged.Action = common;
  if (merged.Action == PlanAction::UNCHANGED && anything) merged.Action = PlanAction::CHANGE;
  return merged;
}

corebottom::Change MergeMachineChanges(remote::Group* group,
                                       const std::vector<std::optional<corebottom::Change>>& changes) {
  return Place::Of(group)->PlanEntry(changes);
}

}  // namespace local
