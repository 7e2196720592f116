#include "place/line_changes.h"

#include "place/place.h"
#include "pour/destination.h"
#include "remote/fleet.h"
#include "run.h"

namespace local {

namespace {

// The root of a copy, passed through, that marks the line's changes when the copy is over (the
// root is finished): on this machine when the copy's counts say a file was written, on a group
// where a machine's count of written files grew while the copy's tree was sent (a group's copy
// is sent when its root is finished). What a prune removes is a change too. The names the source
// could not pour are passed through (a prune keeps them).
class noteCopy : public corebottom::FileDest, public corebottom::FinishedDest, public corebottom::UnpouredDest {
 public:
  noteCopy(corebottom::FileDest* dest, Place* place, LineChanges* changes)
      : dest_(dest), place_(place), changes_(changes) {
    if (place->Group() == nullptr) {
      stats_ = RunState::This().copy.stats;  // made by BeginCopyInto for dest
      return;
    }
    for (const auto& m : place->Group()->Machines()) before_.push_back(m->filesWritten);
  }

  void PourInto(const std::string& name, corebottom::Reader* reader) override { dest_->PourInto(name, reader); }
  corebottom::RelativeResult Relative(const std::string& name) override { return dest_->Relative(name); }
  void Unpoured(const std::string& name) override {
    if (auto* unpoured = dynamic_cast<corebottom::UnpouredDest*>(dest_)) unpoured->Unpoured(name);
  }
  void Finished() override {
    if (auto* finished = dynamic_cast<corebottom::FinishedDest*>(dest_)) finished->Finished();
    if (done_) return;
    done_ = true;
    if (remote::Group* group = place_->Group()) {
      const auto& machines = group->Machines();
      for (size_t i = 0; i < machines.size() && i < before_.size(); i++)
        if (machines[i]->filesWritten > before_[i]) changes_->Changed(i);
    } else if (stats_ != nullptr && (stats_->written > 0 || stats_->removed > 0)) {
      changes_->Changed(0);
    }
  }

 private:
  corebottom::FileDest* dest_;
  Place* place_;
  LineChanges* changes_;
  CopyStats* stats_ = nullptr;
  std::vector<int> before_;
  bool done_ = false;
};

// A planned copy, passed through, that marks the machines where its plan writes a file: its
// list "files to write" or a prune's "entries to remove (not in the source)" (on a group, each
// machine's "GROUP ADDRESS: ..."). The names the source could not pour are passed through.
class notePlannedCopy : public corebottom::PlanningDest, public corebottom::FinishedDest, public corebottom::UnpouredDest {
 public:
  notePlannedCopy(corebottom::PlanningDest* dest, Place* place, LineChanges* changes)
      : dest_(dest), place_(place), changes_(changes) {}

  void PourInto(const std::string& name, corebottom::Reader* reader) override { dest_->PourInto(name, reader); }
  corebottom::RelativeResult Relative(const std::string& name) override { return dest_->Relative(name); }
  void Finished() override {
    if (auto* finished = dynamic_cast<corebottom::FinishedDest*>(dest_)) finished->Finished();
  }
  void Unpoured(const std::string& name) override {
    if (auto* unpoured = dynamic_cast<corebottom::UnpouredDest*>(dest_)) unpoured->Unpoured(name);
  }
  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    corebottom::Change change = dest_->DescribeChange(question);
    for (size_t i = 0; i < place_->Count(); i++) {
      const std::string prefix = place_->Group() != nullptr ? place_->At(i).Name() + ": " : "";
      for (const corebottom::PlanList& list : change.Lists)
        if ((list.Title == prefix + "files to write" || list.Title == prefix + "entries to remove (not in the source)") &&
            list.Total > 0)
          changes_->WouldChange(i);
    }
    return change;
  }

 private:
  corebottom::PlanningDest* dest_;
  Place* place_;
  LineChanges* changes_;
};

}  // namespace

corebottom::FileDest* NoteCopyChanges(corebottom::FileDest* dest, Place* place, LineChanges* changes) {
  return driverbottom::New<noteCopy>(dest, place, changes);
}

corebottom::PlanningDest* NotePlannedCopyChanges(corebottom::PlanningDest* dest, Place* place, LineChanges* changes) {
  return driverbottom::New<notePlannedCopy>(dest, place, changes);
}

}  // namespace local
