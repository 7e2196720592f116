// The machines one line acts on: this machine alone, or the machines of a host group. A kind
// is written once against a Place: it examines (each machine's answer, a group's in parallel
// within --parallel), decides from the answers, acts (each machine's Done logged, recorded and
// reported here) and plans (one plan entry out of every machine's change).
//
// How a place reports, the one difference between its two forms:
//   - this machine: a change is logged "local: CHANGE" and recorded; a failed act stops the run
//     through the logger ("local: REASON"); a failed examine goes to the kind's refusal (its
//     line's error) or, without one, stops as an act does;
//   - a group: a change is logged "local: GROUP ADDRESS: CHANGE" and marks the machine changed;
//     any failure fails that machine ("local: GROUP ADDRESS: REASON"), which every later step
//     skips (remote::Report).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fs/file_writer.h"
#include "morvel/driverbottom/contracts.h"
#include "ostrel/corebottom/core.h"
#include "ostrel/corebottom/plan.h"
#include "place/line_changes.h"
#include "place/machine.h"
#include "remote/fleet.h"

namespace local {

struct PourRules;  // pour/destination.h

class Place {
 public:
  // This machine alone.
  static Place* Here();
  // The machines of group, in its order (one Place per group, made on first use).
  static Place* Of(remote::Group* group);

  // The group (null: this machine).
  remote::Group* Group() const { return group_; }
  size_t Count() const { return machines_.size(); }
  Machine& At(size_t i) const { return *machines_[i]; }
  // The index of m among the machines here (Count() when m is not one of them).
  size_t IndexOf(const Machine& m) const;
  // Whether machine i failed in an earlier step (this machine: never; a failure stopped the run).
  bool Failed(size_t i) const;
  // Whether no step of this run has changed machine i so far: a machine of a group no step has
  // reported a change on (a failed one never is: every later step skips it). While this holds,
  // what an examine of the machine answered still describes it, but for what others do there
  // meanwhile. This machine: never (its acts also take the locks the run holds, whatever they find).
  bool Untouched(size_t i) const;

  // The name a value of kind presented here has ("LocalDirectory", "RemoteDirectory"), how its
  // short description names path ("GROUP:PATH" on a group), and what its description says of
  // the place (a group: "host GROUP").
  std::string ValueName(const std::string& kind) const;
  std::string Where(const std::string& path) const;
  void DescribeIn(driverbottom::IndentWriter& w) const;

  // The destination a copy into the directory path pours into here (the walk's own destination
  // on this machine; a tree staged here and sent to each machine of a group), and its planning
  // form; holder is the directory's value (see PlanPour).
  // With changes (the line's record, place/line_changes.h), the machines where the copy writes a
  // file (its plan: would write one) are marked there.
  // rules: what the copy excludes and prunes (null: neither); question: the plan's.
  corebottom::FileDest* BeginCopyInto(const std::string& path, FileModePolicy fileMode,
                                      LineChanges* changes = nullptr, const PourRules* rules = nullptr);
  corebottom::PlanningDest* PlanCopyInto(corebottom::DestHolder* holder, const std::string& path,
                                         FileModePolicy fileMode, LineChanges* changes = nullptr,
                                         const PourRules* rules = nullptr,
                                         const corebottom::PlanQuestion& question = {});

  // Why an examine's answer fails (empty: it does not).
  template <class Answer>
  using Judge = std::function<std::string(const Answer&)>;
  using Refusal = std::function<void(const std::string& reason)>;

  // What ask answered on every machine that has not failed, in order; absent where it had failed
  // or where the answer fails: its error, or what judge says of it. A failed answer is reported
  // as the header says; on this machine through refuse when given. Nothing is changed.
  template <class Answer>
  std::vector<std::optional<Answer>> Examine(const std::function<Answer(Machine&)>& ask,
                                             const Judge<Answer>& judge = {}, const Refusal& refuse = {}) {
    std::vector<std::optional<Answer>> answers(Count());
    ForEach([&](size_t i, Machine& m) { answers[i] = ask(m); });
    std::vector<std::optional<std::string>> failures(Count());
    for (size_t i = 0; i < Count(); i++) {
      if (!answers[i]) continue;
      std::string reason = answers[i]->error;
      if (reason.empty() && judge) reason = judge(*answers[i]);
      failures[i] = reason;
      if (!reason.empty()) answers[i].reset();
    }
    Settle(failures, refuse);
    return answers;
  }

  // Runs act on every machine that has not failed and reports what each did; with changes (the
  // record of the acting line, place/line_changes.h), marks there each machine it changed.
  void Act(const std::function<Done(Machine&)>& act, LineChanges* changes = nullptr);
  // The same, with the index of each machine in the place (so that act may answer from what it
  // knows of that machine without asking it: an empty Done is a step that changed nothing).
  void ActOn(const std::function<Done(size_t, Machine&)>& act, LineChanges* changes = nullptr);

  // Act, with every machine of a group at once whatever --parallel says: for a step so small and
  // so much about timing that the machines should take it together (a release's switch).
  void ActAtOnce(const std::function<Done(Machine&)>& act, LineChanges* changes = nullptr);

  // The plan entry of a line out of each machine's change, in order (absent: the machine could
  // not be examined). This machine: its own change. A group: every field, list and diff is named
  // "GROUP ADDRESS: ..." after its machine, a machine that cannot be examined has a list
  // "GROUP ADDRESS: cannot be examined" with its failure, so that it is never taken for
  // unchanged; the entry is "+" or "-" when every machine's is, unchanged when every machine's
  // is and none failed, and "~" otherwise. With record (the line's, place/line_changes.h), marks
  // there each machine whose change is not "unchanged" as one the line would change.
  corebottom::Change PlanEntry(const std::vector<std::optional<corebottom::Change>>& changes,
                               LineChanges* record = nullptr) const;

  // Where the place is, as reports name it: "this machine", or "host GROUP".
  std::string PlaceName() const;

 private:
  explicit Place(remote::Group* group);

  // Runs work on every machine that has not failed (a group: pending pours sent first, then
  // in parallel within the bound).
  void ForEach(const std::function<void(size_t, Machine&)>& work);
  // Reports the outcome of an examine of every asked machine (an empty reason: it answered).
  void Settle(const std::vector<std::optional<std::string>>& failures, const Refusal& refuse);

  remote::Group* group_;
  std::vector<std::unique_ptr<Machine>> owned_;
  std::vector<Machine*> machines_;
};

// Place::Of(group)->PlanEntry(changes): the plan entry of a copy into a group's directory.
corebottom::Change MergeMachineChanges(remote::Group* group,
                                       const std::vector<std::optional<corebottom::Change>>& changes);

}  // namespace local
