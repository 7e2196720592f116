/*
 * Pours a copied tree into a new release on the machines of a group and switches them to it, or in
 * a plan tells what that would do. Files pass through watchingDest, which notes their names, into
 * the staging destination, which fills pour_.tree; nothing is sent while they arrive. Finished (a
 * run) and DescribeChange (a plan) both start from Look, which settles the pour and compares the
 * tree with the current releases, so both belong after the last PourInto. The decision is taken
 * for the whole group: one differing machine is enough for a new release everywhere, and one
 * failed machine keeps the tree from being sent at all.
 */
#include "pour/group_release.h"

#include <filesystem>
#include <set>

#include "kinds/plan_local.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/record.h"
#include "pour/group_pour.h"
#include "release/poured_sources.h"
#include "remote/fleet.h"

namespace local {

namespace {

// What machine i answered: whether the tree differs from its current release, and how.
struct machineLook {
  // Stays true for a machine without a current release, even when the tree is empty; Look computes
  // it for the others.
  bool differs = true;
  std::vector<std::string> written;  // all the tree's files when there is no current release
  std::vector<std::string> created;
  std::vector<std::string> leftOut;  // entries of the current release the tree leaves out
  std::string stop;
};

// A directory of the staged tree: notes each file handed (release/poured_sources.h), then
// stages it as the group's pour does.
class watchingDest : public corebottom::FileDest, public corebottom::FinishedDest {
 public:
  watchingDest(corebottom::FileDest* inner, std::string relative, release::PouredSources* sources)
      : inner_(inner), relative_(std::move(relative)), sources_(sources) {}
  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    // Noted whatever the inner destination then does: a source it skips, such as one that is not a
    // regular file, has still been handed over. The name is relative to the root of the copy, so
    // "b" poured into "a" is noted as "a/b".
    sources_->Handed(relative_.empty() ? name : relative_ + "/" + name, reader);
    inner_->PourInto(name, reader);
  }
  corebottom::RelativeResult Relative(const std::string& name) override {
    corebottom::RelativeResult result = inner_->Relative(name);
    // The subdirectory is wrapped as well, or files below it would be staged without being noted.
    // A result without a destination goes back as it came, with its error.
    if (result.dest != nullptr)
      result.dest = driverbottom::New<watchingDest>(result.dest, relative_.empty() ? name : relative_ + "/" + name,
                                                    sources_);
    return result;
  }
  void Finished() override {
    // The inner root was made not to send, so passing this on starts no transfer; groupReleaseDest
    // does the sending itself.
    if (auto* finished = dynamic_cast<corebottom::FinishedDest*>(inner_)) finished->Finished();
  }

 private:
  corebottom::FileDest* inner_;
  std::string relative_;
  release::PouredSources* sources_;
};

class groupReleaseDest : public corebottom::PlanningDest, public corebottom::FinishedDest {
 public:
  // The staging destination keeps a pointer to pour_, and its settle callback works on the same
  // object, so this object must stay where it was made. The lists of skipped sources are attached
  // for a plan only; without them the staging destination logs each skipped source as it meets it.
  groupReleaseDest(release::Line* line, bool planning) : line_(line), planning_(planning) {
    pour_.group = line->Where()->Group();
    pour_.tree.root = line->UnfinishedPath(line->NewId());
    if (planning) {
      pour_.skipped = &skipped_;
      pour_.reserved = &reserved_;
    }
    stage_ = driverbottom::New<watchingDest>(NewStagingDest(&pour_), "", &sources_);
  }

  void PourInto(const std::string& name, corebottom::Reader* reader) override { stage_->PourInto(name, reader); }
  corebottom::RelativeResult Relative(const std::string& name) override { return stage_->Relative(name); }

  void Finished() override {
    if (finished_ || planning_) return;
    // Set before the work starts, so a second call neither sends nor switches again.
    finished_ = true;
    // A source file that could not be opened never came: no machine may get a release without it.
    if (std::vector<std::string> missed = sources_.Missed(); !missed.empty()) {
      // No destructor removes the staging folder, so it has to go before the call that stops the
      // run.
      RemoveStage();
      utils::StopThroughLoggerf(
          "local: Release %s: %d files of the source could not be poured (%s first); nothing was sent or switched",
          {line_->Name(), static_cast<int64_t>(missed.size()), missed[0]});
    }
    std::vector<std::optional<machineLook>> looks = Look();
    bool differs = false;
    // A machine that gave no answer does not count as differing here, which is why AnyFailed is
    // asked separately before concluding that there is nothing to do.
    for (const auto& look : looks) differs = differs || (look && look->differs);
    remote::Group* group = pour_.group;
    if (!differs && !AnyFailed()) {
      RemoveStage();
      utils::Logf("local: %s: %s: the tree is every machine's current release: no release made",
                  {group->Name(), line_->Root()});
      return;
    }
    if (AnyFailed()) {
      RemoveStage();
      line_->SwitchAll();  // names the failures and stops: nothing was sent
    }
    const std::string root = pour_.tree.root;
    // The unfinished release's folder has to exist on the machines before rsync pours into it.
    line_->Where()->Act([&](Machine& m) { return m.MakeDirectory(root, false, 0); });
    // Every machine receives the whole release, linked to its own current one.
    std::vector<std::optional<remote::StepResult>> results(group->Machines().size());
    const int recordLine = corebottom::RecordedLine();
    remote::FanOut(group, [&](size_t i, remote::Connection& c) {
      // A copy for this machine, since linkDest depends on its own current release. Files equal to
      // those there are hard-linked instead of sent; a machine without a current release has no
      // linkDest and receives everything.
      remote::PourTree tree = pour_.tree;
      if (std::optional<std::string> current = line_->CurrentOf(i)) tree.linkDest = line_->ReleasePath(*current);
      remote::PourResult p = remote::Pour(c, tree);
      if (corebottom::RunRecorder* recorder = corebottom::Recorder(); recorder != nullptr && recordLine >= 0)
        recorder->Machine(recordLine, {c.Name(), {}, "", 0, true, static_cast<int64_t>(p.written),
                                       static_cast<int64_t>(p.unchanged), static_cast<int64_t>(p.bytes)});
      // Each machine fills only the slot at its own index. Removed leftovers are reported even
      // when the pour failed, the summary of the pour only when it succeeded.
      remote::StepResult& s = results[i].emplace();
      s.error = p.error;
      for (const std::string& path : p.leftovers) s.changes.push_back("removed " + path + ", left behind by an interrupted run");
      if (p.error.empty())
        s.changes.push_back("poured the release " + root + ": " + std::to_string(p.written) + " written, " +
                            std::to_string(p.unchanged) + " linked or unchanged, " + std::to_string(p.bytes) + " bytes");
    });
    remote::Report(group, std::move(results));
    // Not earlier: tree.source may be the staging folder, and rsync reads from it until the last
    // machine is done. The switch follows the report, once the pours are over.
    RemoveStage();
    line_->SwitchAll();
  }

  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    std::vector<std::optional<machineLook>> looks = Look();
    // The answers are already held in looks, so the staging folder is no longer needed.
    RemoveStage();
    bool differs = false;
    for (const auto& look : looks) differs = differs || (look && look->differs);
    std::vector<std::optional<corebottom::Change>> changes(looks.size());
    const size_t limit = question.ListLimit;
    for (size_t i = 0; i < looks.size(); i++) {
      if (!looks[i]) continue;
      corebottom::Change change;
      auto add = [&](const std::string& title, const std::vector<std::string>& items) {
        AddPlanList(change, title, items, limit);
      };
      // This is the group's answer, not this machine's. If one machine already has the tree and
      // another lacks a file, the first shows no files to write but still gets the switch in its
      // plan, because a run would give both the new release.
      if (differs) {
        add("files to write", looks[i]->written);
        add("directories to create", looks[i]->created);
        if (std::optional<std::string> current = line_->CurrentOf(i))
          add("entries of " + line_->ReleasePath(*current) + " the new release leaves out", looks[i]->leftOut);
        if (!looks[i]->stop.empty()) change.Lists.push_back({"the copy would stop with", {looks[i]->stop}, 1});
        line_->PlanSwitch(i, change, question);
      }
      changes[i] = change;
    }
    corebottom::Change merged = line_->Where()->PlanEntry(changes);
    // Skipped sources belong to this machine, so they are added once to the merged change rather
    // than per machine, and they do not make the group differ.
    auto addOnce = [&](const std::string& title, const std::vector<std::string>& items) {
      corebottom::PlanList list{title, {}, 0};
      for (const std::string& item : items) list.Add(item, limit);
      if (list.Total > 0) merged.Lists.push_back(list);
    };
    addOnce("sources to skip (not regular files)", skipped_);
    addOnce("sources to skip (named as this module's temporary files)", reserved_);
    return merged;
  }

 private:
  bool AnyFailed() const {
    for (size_t i = 0; i < line_->Where()->Count(); i++)
      if (line_->Where()->Failed(i)) return true;
    return false;
  }

  // Removes only a folder made for staging. When the names are sent from where the sources are,
  // stage is empty and tree.source is the source folder itself, which must not be touched. Links
  // in the stage are removed without following them, so the files they point to remain.
  void RemoveStage() {
    std::error_code ignored;
    if (!pour_.stage.empty()) std::filesystem::remove_all(pour_.stage, ignored);
  }

  // Each machine's answer: rsync's dry run against its current release, and that release's
  // entries. A machine that cannot answer fails (remote::Report).
  std::vector<std::optional<machineLook>> Look() {
    // Settling fixes tree.source, staging the tree first if its source folder lacks one of the
    // directories; the dry runs below need that final value.
    if (!settled_ && pour_.settle) pour_.settle();  // where the names are read, from now on
    settled_ = true;
    Place* place = line_->Where();
    const remote::PourTree& staged = pour_.tree;
    std::vector<std::optional<remote::PourLook>> pours =
        remote::LookOnEveryMachine<remote::PourLook>(pour_.group, [&](remote::Connection& c) {
          remote::PourLook look;
          // The callback receives only the connection, so the machine's index, which CurrentOf
          // takes, is found by comparing addresses.
          size_t i = 0;
          while (i < pour_.group->Machines().size() && &pour_.group->Machines()[i]->connection != &c) i++;
          std::optional<std::string> current = line_->CurrentOf(i);
          // An empty look here does not mean "no difference": the loop below handles a machine
          // without a current release before reading it.
          if (!current) return look;
          remote::PourTree tree = staged;
          // The dry run is aimed at the current release, not at the new unfinished folder, where
          // everything would count as missing.
          tree.root = line_->ReleasePath(*current);
          return remote::LookAtPour(c, tree);
        });
    // The second question covers what the dry run's written and created lists cannot show: entries
    // that are in the current release but not in the tree.
    auto trees = place->Examine<Tree>([&](Machine& m) {
      size_t i = 0;
      while (i < place->Count() && &place->At(i) != &m) i++;
      std::optional<std::string> current = line_->CurrentOf(i);
      return current ? m.ExamineTree(line_->ReleasePath(*current)) : Tree{};
    });
    // Files and directories together, as the release's entries are looked up in one set. With a
    // tree of "a" and "b" and a current release of "a", "b" and "c", "c" is left out, and the
    // machine differs although nothing would be written.
    std::set<std::string> poured(staged.files.begin(), staged.files.end());
    poured.insert(staged.dirs.begin(), staged.dirs.end());
    std::vector<std::optional<machineLook>> looks(place->Count());
    for (size_t i = 0; i < looks.size(); i++) {
      // Both answers are needed; a machine lacking either, or marked as failed, keeps an empty
      // slot, which callers skip.
      if (!pours[i] || !trees[i] || place->Failed(i)) continue;
      machineLook& look = looks[i].emplace();
      if (!line_->CurrentOf(i)) {
        look.written = staged.files;
        look.created = staged.dirs;
        continue;
      }
      look.written = pours[i]->written;
      look.created = pours[i]->created;
      look.stop = pours[i]->stop;
      for (const std::string& e : trees[i]->entries)
        if (poured.count(e) == 0) look.leftOut.push_back(e);
      // A dry run that would stop counts as a difference too, so such a machine is not taken for
      // up to date.
      look.differs = !look.written.empty() || !look.created.empty() || !look.leftOut.empty() || !look.stop.empty();
    }
    return looks;
  }

  release::Line* line_;
  bool planning_;
  bool finished_ = false;
  bool settled_ = false;
  remote::PendingPour pour_;
  corebottom::FileDest* stage_;
  std::vector<std::string> skipped_, reserved_;
  release::PouredSources sources_;
};

}  // namespace

corebottom::FileDest* BeginGroupReleaseCopy(release::Line* line) {
  return driverbottom::New<groupReleaseDest>(line, false);
}

// In planning form Finished returns at once; the work is done by DescribeChange, which sends
// nothing.
corebottom::PlanningDest* PlanGroupReleaseCopy(release::Line* line) {
  return driverbottom::New<groupReleaseDest>(line, true);
}

}  // namespace local
