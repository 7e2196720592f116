#include "pour/group_pour.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "fs/error_text.h"
#include "fs/paths.h"
#include "fs/temporary_names.h"
#include "kinds/plan_local.h"
#include "morvel/utils/log.h"
#include "remote/fleet.h"
#include "place/place.h"

namespace local {

namespace {

mode_t Umask() {
  static const mode_t mask = [] {
    mode_t m = ::umask(022);
    ::umask(m);
    return m;
  }();
  return mask;
}

// Where files.copy pours when the directory is on a group: a staging tree of this machine,
// sent to every machine of the group by rsync when the copy is finished (see remote/fleet.h).
// A staged file has the bits a new local file would get, so that rsync gives a new remote file
// the same ones.
class RemoteDest : public corebottom::FileDest, public corebottom::FinishedDest {
 public:
  RemoteDest(remote::PendingPour* pour, std::string relative) : pour_(pour), relative_(std::move(relative)) {}

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    if (driverbottom::Error bad = CheckEntryName(name)) utils::StopThroughLogger(bad.Text());
    mode_t bits = 0666 & ~Umask();
    auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
    if (source != nullptr) {
      mode_t mode = source->SourceStatus().st_mode;
      if (!S_ISREG(mode)) {
        if (pour_->skipped != nullptr)
          pour_->skipped->push_back(source->SourcePath());
        else
          utils::Logf("local: skipped %s: %s", {source->SourcePath(), NotRegular(mode)});
        return;
      }
      bits = mode & 0777 & ~Umask();
    }
    // A machine's sweep would take such a file for a leftover of an interrupted run.
    if (IsTemporaryName(name)) {
      const std::string from = source != nullptr ? source->SourcePath() : name;
      if (pour_->reserved != nullptr)
        pour_->reserved->push_back(from);
      else
        utils::Logf("local: skipped %s: %s", {from, kTemporaryNameSkipped});
      return;
    }
    if (pour_->tree.fixedMode) bits = pour_->tree.mode;
    const std::string relative = relative_.empty() ? name : relative_ + "/" + name;
    const std::string path = pour_->tree.stage + "/" + relative;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) utils::StopThroughLoggerf("local: cannot stage %s: %s", {path, SystemError(errno)});
    char buffer[1 << 16];
    for (;;) {
      auto [n, err] = reader->Read(buffer, sizeof buffer);
      if (err) {
        ::close(fd);
        utils::StopThroughLoggerf("local: cannot read %s: %v", {name, err});
      }
      if (n == 0) break;
      if (::write(fd, buffer, n) != static_cast<ssize_t>(n)) {
        ::close(fd);
        utils::StopThroughLoggerf("local: cannot stage %s: %s", {path, SystemError(errno)});
      }
    }
    ::fchmod(fd, bits);
    ::close(fd);
    pour_->tree.files.push_back(relative);
  }

  corebottom::RelativeResult Relative(const std::string& name) override {
    corebottom::RelativeResult result;
    if (driverbottom::Error bad = CheckEntryName(name)) {
      result.error = bad;
      return result;
    }
    std::string relative = relative_.empty() ? name : relative_ + "/" + name;
    std::string path = pour_->tree.stage + "/" + relative;
    if (::mkdir(path.c_str(), 0777 & ~Umask()) == 0) {
      pour_->tree.dirs.push_back(relative);
    } else if (errno != EEXIST) {
      result.error = utils::Errorf("local: cannot stage %s: %s", {path, SystemError(errno)});
      return result;
    }
    result.dest = driverbottom::New<RemoteDest>(pour_, relative);
    return result;
  }

  // The copy is over when its root is finished: the tree goes out now.
  void Finished() override {
    if (relative_.empty() && !finished_) remote::SendPendingPour();
    finished_ = true;
  }

 private:
  remote::PendingPour* pour_;
  std::string relative_;
  bool finished_ = false;
};

using remote::LookOnEveryMachine;

// Where files.copy pours in a plan when the directory is on a group: the tree is staged as for
// a run and never sent; each machine is then asked what the pour would do there.
class RemotePlanningDest : public corebottom::PlanningDest, public corebottom::FinishedDest {
 public:
  RemotePlanningDest(remote::Group* group, const std::string& root, FileModePolicy fileMode) {
    std::string error;
    pour_.group = group;
    pour_.tree.root = root;
    pour_.tree.stage = remote::NewStageFolder(root, error);
    if (pour_.tree.stage.empty()) utils::StopThroughLogger(error);
    pour_.tree.fixedMode = fileMode.fixed;
    pour_.tree.mode = fileMode.mode;
    pour_.tree.owner = fileMode.ownerName;
    pour_.tree.group = fileMode.groupName;
    pour_.skipped = &skipped_;
    pour_.reserved = &reserved_;
    dest_ = driverbottom::New<RemoteDest>(&pour_, "");
  }

  void PourInto(const std::string& name, corebottom::Reader* reader) override { dest_->PourInto(name, reader); }
  corebottom::RelativeResult Relative(const std::string& name) override { return dest_->Relative(name); }
  void Finished() override {}  // nothing is sent

  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    const remote::PourTree& tree = pour_.tree;
    remote::Group* group = pour_.group;
    std::vector<std::optional<remote::PourLook>> looks =
        LookOnEveryMachine<remote::PourLook>(group, [&](remote::Connection& c) {
          // A root that an earlier line would create gets everything; there is nothing to ask.
          if (PlannedCreated(MachinePath(c.Name(), tree.root))) {
            remote::PourLook look;
            look.created = tree.dirs;
            look.written = tree.files;
            return look;
          }
          return remote::LookAtPour(c, tree);
        });
    std::error_code ignored;
    std::filesystem::remove_all(tree.stage, ignored);
    std::vector<std::optional<corebottom::Change>> changes(looks.size());
    const size_t limit = question.ListLimit;
    for (size_t i = 0; i < looks.size(); i++) {
      if (!looks[i]) continue;
      corebottom::Change change;
      auto add = [&](const std::string& title, const std::vector<std::string>& items) {
        corebottom::PlanList list{title, {}, 0};
        for (const std::string& item : items) list.Add(item, limit);
        if (list.Total > 0) change.Lists.push_back(list);
      };
      add("directories to create", looks[i]->created);
      add("files to write", looks[i]->written);
      add("file modes to set", looks[i]->modesSet);
      add("file owners to set", looks[i]->ownersSet);
      add("temporary files to remove", looks[i]->leftovers);
      add("files that would lose their ACL or extended attributes", looks[i]->losingAttributes);
      if (!looks[i]->stop.empty()) change.Lists.push_back({"the copy would stop with", {looks[i]->stop}, 1});
      if (!change.Lists.empty()) change.Action = corebottom::PlanAction::CHANGE;
      changes[i] = change;
    }
    corebottom::Change merged = MergeMachineChanges(group, changes);
    // Sources the copy skips change nothing on any machine: they are told (once: they are this
    // machine's), and leave an otherwise unchanged copy unchanged.
    corebottom::PlanList skipped{"sources to skip (not regular files)", {}, 0};
    for (const std::string& source : skipped_) skipped.Add(source, limit);
    if (skipped.Total > 0) merged.Lists.push_back(skipped);
    corebottom::PlanList reserved{"sources to skip (named as this module's temporary files)", {}, 0};
    for (const std::string& source : reserved_) reserved.Add(source, limit);
    if (reserved.Total > 0) merged.Lists.push_back(reserved);
    return merged;
  }

 private:
  remote::PendingPour pour_;
  std::vector<std::string> skipped_;
  std::vector<std::string> reserved_;
  corebottom::FileDest* dest_;
};

}  // namespace

corebottom::FileDest* BeginGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode) {
  std::string error;
  remote::PendingPour* pour = remote::BeginPour(group, path, fileMode.fixed, fileMode.mode, error);
  if (pour == nullptr) utils::StopThroughLogger(error);
  pour->tree.owner = fileMode.ownerName;
  pour->tree.group = fileMode.groupName;
  return driverbottom::New<RemoteDest>(pour, "");
}

corebottom::PlanningDest* PlanGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode) {
  return driverbottom::New<RemotePlanningDest>(group, path, fileMode);
}

}  // namespace local
