#include <algorithm>

#include "kinds/directory.h"
#include "kinds/plan_local.h"

namespace local {

namespace {

using corebottom::PlanAction;

// Paths in the destination relative to its root, as a plan lists them.
corebottom::PlanList listOf(const std::string& title, const std::vector<std::string>& paths, const std::string& root,
                            size_t limit) {
  corebottom::PlanList list{title, {}, 0};
  for (const std::string& path : paths) {
    if (PlannedCreated(path)) continue;  // an earlier line would have made it
    bool inside = !root.empty() && path.size() > root.size() && path.compare(0, root.size(), root) == 0 &&
                  path[root.size()] == '/';
    list.Add(inside ? path.substr(root.size() + 1) : path, limit);
  }
  return list;
}

// The copy's own planning destination, and what it found once the pour is over.
class planningPour : public corebottom::PlanningDest, public corebottom::FinishedDest, public corebottom::UnpouredDest {
 public:
  planningPour(corebottom::DestHolder* holder, bool diffs) : dest_(PlanCopyIntoHolder(holder, &plan_)) {
    plan_.diffs = diffs;
  }

  void PourInto(const std::string& name, corebottom::Reader* reader) override { dest_->PourInto(name, reader); }
  corebottom::RelativeResult Relative(const std::string& name) override { return dest_->Relative(name); }
  void Unpoured(const std::string& name) override {
    if (auto* unpoured = dynamic_cast<corebottom::UnpouredDest*>(dest_)) unpoured->Unpoured(name);
  }
  void Finished() override {
    if (auto* finished = dynamic_cast<corebottom::FinishedDest*>(dest_)) finished->Finished();
  }

  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    corebottom::Change change;
    const size_t limit = question.ListLimit;
    const std::string& root = plan_.root;
    // What a prune removes, in the order of its paths (a directory before what it holds).
    std::vector<std::string> removed = plan_.removed;
    std::sort(removed.begin(), removed.end());
    for (corebottom::PlanList list : {listOf("directories to create", plan_.created, root, limit),
                                      listOf("files to write", plan_.written, root, limit),
                                      listOf("file modes to set", plan_.modesSet, root, limit),
                                      listOf("entries to remove (not in the source)", removed, root, limit),
                                      listOf("file owners to set", plan_.ownersSet, root, limit),
                                      listOf("temporary files to remove", plan_.leftovers, root, limit)}) {
      if (list.Total > 0) change.Lists.push_back(list);
    }
    if (!plan_.stop.empty()) change.Lists.push_back({"the copy would stop with", {plan_.stop}, 1});
    if (!change.Lists.empty()) change.Action = PlanAction::CHANGE;
    // A prune never enters another file system: kept, these change nothing.
    corebottom::PlanList mounts = listOf("mount points to keep", plan_.mountsKept, root, limit);
    if (mounts.Total > 0) change.Lists.push_back(mounts);
    if (question.Diff) change.Diffs = plan_.fileDiffs;
    // Sources the copy skips change nothing: they are told, and leave an otherwise unchanged
    // copy unchanged. Their paths are the source's own, listed whole.
    corebottom::PlanList skipped = listOf("sources to skip (not regular files)", plan_.skipped, "", limit);
    if (skipped.Total > 0) change.Lists.push_back(skipped);
    corebottom::PlanList reserved =
        listOf("sources to skip (named as this module's temporary files)", plan_.reserved, "", limit);
    if (reserved.Total > 0) change.Lists.push_back(reserved);
    return change;
  }

 private:
  CopyPlan plan_;
  corebottom::FileDest* dest_;
};

}  // namespace

corebottom::PlanningDest* PlanPour(corebottom::DestHolder* holder, const corebottom::PlanQuestion& question) {
  return driverbottom::New<planningPour>(holder, question.Diff);
}

}  // namespace local
