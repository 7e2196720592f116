#include "pour/group_pour.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <optional>

#include "fs/error_text.h"
#include "fs/owned_fd.h"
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

// The names of a pour are sent from where its sources are: as long as every file's source is
// the file at its name below one folder (as a directory's walk hands them over), that folder is
// the pour's source and nothing is written on this machine. The first file that is not (a
// source that is not a file, or one from elsewhere) turns the pour into a staged one: a staging
// folder gets the pour's directories, a symbolic link to each source file (rsync sends what it
// points to) and a copy of the content of what is not a file.
class pourSources {
 public:
  explicit pourSources(remote::PendingPour* pour) : pour_(pour) {}

  // Records relative, whose content reader has (source: its file, or null), with the bits a
  // staged copy gets.
  void AddFile(const std::string& relative, corebottom::Reader* reader, corebottom::SourceFile* source, mode_t bits) {
    remote::PourTree& tree = pour_->tree;
    if (source != nullptr && pour_->stage.empty()) {
      const std::string& path = source->SourcePath();
      if (tree.source.empty() && path.size() > relative.size() &&
          path.compare(path.size() - relative.size(), relative.size(), relative) == 0 &&
          path[path.size() - relative.size() - 1] == '/') {
        tree.source = path.substr(0, path.size() - relative.size() - 1);
        if (tree.source.empty()) tree.source = "/";
      }
      if (path == Below(tree.source, relative)) {
        tree.files.push_back(relative);
        return;
      }
    }
    Stage();
    const std::string staged = pour_->stage + "/" + relative;
    if (source != nullptr) {
      if (::symlink(source->SourcePath().c_str(), staged.c_str()) != 0)
        utils::StopThroughLoggerf("local: cannot stage %s: %s", {staged, SystemError(errno)});
    } else {
      Copy(reader, relative, staged, bits);
    }
    tree.files.push_back(relative);
  }

  // Records the directory relative (parents first).
  driverbottom::Error AddDir(const std::string& relative) {
    if (!pour_->stage.empty()) {
      const std::string staged = pour_->stage + "/" + relative;
      if (::mkdir(staged.c_str(), 0777 & ~Umask()) != 0 && errno != EEXIST)
        return utils::Errorf("local: cannot stage %s: %s", {staged, SystemError(errno)});
    }
    pour_->tree.dirs.push_back(relative);
    return driverbottom::Error();
  }

  // Before the pour is sent: a source that does not hold every directory of the pour (a tree of
  // directories only, or a directory that no file came from) is staged too.
  void Settle() {
    remote::PourTree& tree = pour_->tree;
    if (!pour_->stage.empty()) return;
    bool whole = !tree.source.empty();
    for (const std::string& dir : tree.dirs) {
      struct stat status;
      if (!whole) break;
      whole = ::lstat(Below(tree.source, dir).c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }
    if (!whole) Stage();
  }

 private:
  static std::string Below(const std::string& folder, const std::string& relative) {
    return folder == "/" ? "/" + relative : folder + "/" + relative;
  }

  // Makes the staging folder (once) with the directories and links to the files recorded so far.
  void Stage() {
    if (!pour_->stage.empty()) return;
    remote::PourTree& tree = pour_->tree;
    std::string error;
    pour_->stage = remote::NewStageFolder(tree.root, error);
    if (pour_->stage.empty()) utils::StopThroughLogger(error);
    for (const std::string& dir : tree.dirs) {
      const std::string staged = pour_->stage + "/" + dir;
      if (::mkdir(staged.c_str(), 0777 & ~Umask()) != 0 && errno != EEXIST)
        utils::StopThroughLoggerf("local: cannot stage %s: %s", {staged, SystemError(errno)});
    }
    for (const std::string& file : tree.files) {
      const std::string staged = pour_->stage + "/" + file;
      if (::symlink(Below(tree.source, file).c_str(), staged.c_str()) != 0)
        utils::StopThroughLoggerf("local: cannot stage %s: %s", {staged, SystemError(errno)});
    }
    tree.source = pour_->stage;
  }

  // Writes what reader holds to path, with bits.
  static void Copy(corebottom::Reader* reader, const std::string& name, const std::string& path, mode_t bits) {
    OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.Valid()) utils::StopThroughLoggerf("local: cannot stage %s: %s", {path, SystemError(errno)});
    char buffer[1 << 16];
    for (;;) {
      auto [n, err] = reader->Read(buffer, sizeof buffer);
      if (err) utils::StopThroughLoggerf("local: cannot read %s: %v", {name, err});
      if (n == 0) break;
      for (size_t done = 0; done < n;) {
        const ssize_t wrote = ::write(fd.Get(), buffer + done, n - done);
        if (wrote < 0 && errno == EINTR) continue;
        if (wrote <= 0)
          utils::StopThroughLoggerf("local: cannot stage %s: %s", {path, SystemError(wrote < 0 ? errno : ENOSPC)});
        done += static_cast<size_t>(wrote);
      }
    }
    ::fchmod(fd.Get(), bits);
  }

  remote::PendingPour* pour_;
};

// Where files.copy pours when the directory is on a group: the names it accepts, sent to every
// machine of the group by rsync when the copy is finished (see remote/fleet.h), from where the
// sources are (pourSources). Names are checked, and sources skipped, exactly as locally; a new
// file on a machine gets the bits a new local file would get (PourTree::localUmask).
class RemoteDest : public corebottom::FileDest, public corebottom::FinishedDest {
 public:
  RemoteDest(remote::PendingPour* pour, pourSources* sources, std::string relative, bool send = true)
      : pour_(pour), sources_(sources), relative_(std::move(relative)), send_(send) {}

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
    sources_->AddFile(relative_.empty() ? name : relative_ + "/" + name, reader, source, bits);
  }

  corebottom::RelativeResult Relative(const std::string& name) override {
    corebottom::RelativeResult result;
    if (driverbottom::Error bad = CheckEntryName(name)) {
      result.error = bad;
      return result;
    }
    std::string relative = relative_.empty() ? name : relative_ + "/" + name;
    if (driverbottom::Error failed = sources_->AddDir(relative)) {
      result.error = failed;
      return result;
    }
    result.dest = driverbottom::New<RemoteDest>(pour_, sources_, relative, send_);
    return result;
  }

  // The copy is over when its root is finished: the tree goes out now.
  void Finished() override {
    if (relative_.empty() && !finished_ && send_) remote::SendPendingPour();
    finished_ = true;
  }

 private:
  remote::PendingPour* pour_;
  pourSources* sources_;
  std::string relative_;
  bool send_;  // the root's Finished sends the pending pour
  bool finished_ = false;
};

using remote::LookOnEveryMachine;

// Where files.copy pours in a plan when the directory is on a group: the names are taken as
// for a run and never sent; each machine is then asked what the pour would do there.
class RemotePlanningDest : public corebottom::PlanningDest, public corebottom::FinishedDest {
 public:
  RemotePlanningDest(remote::Group* group, const std::string& root, FileModePolicy fileMode) : sources_(&pour_) {
    pour_.group = group;
    pour_.tree.root = root;
    pour_.tree.fixedMode = fileMode.fixed;
    pour_.tree.mode = fileMode.mode;
    pour_.tree.localUmask = static_cast<int>(Umask());
    pour_.skipped = &skipped_;
    pour_.reserved = &reserved_;
    dest_ = driverbottom::New<RemoteDest>(&pour_, &sources_, "");
  }

  void PourInto(const std::string& name, corebottom::Reader* reader) override { dest_->PourInto(name, reader); }
  corebottom::RelativeResult Relative(const std::string& name) override { return dest_->Relative(name); }
  void Finished() override {}  // nothing is sent

  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    sources_.Settle();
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
    if (!pour_.stage.empty()) std::filesystem::remove_all(pour_.stage, ignored);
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
  pourSources sources_;
  std::vector<std::string> skipped_;
  std::vector<std::string> reserved_;
  corebottom::FileDest* dest_;
};

}  // namespace

corebottom::FileDest* BeginGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode) {
  std::string error;
  remote::PendingPour* pour = remote::BeginPour(group, path, fileMode.fixed, fileMode.mode, error);
  if (pour == nullptr) utils::StopThroughLogger(error);
  pour->tree.localUmask = static_cast<int>(Umask());
  auto* sources = driverbottom::New<pourSources>(pour);
  pour->settle = [sources] { sources->Settle(); };
  return driverbottom::New<RemoteDest>(pour, sources, "");
}

corebottom::FileDest* NewStagingDest(remote::PendingPour* pour) {
  pour->tree.localUmask = static_cast<int>(Umask());
  auto* sources = driverbottom::New<pourSources>(pour);
  pour->settle = [sources] { sources->Settle(); };
  return driverbottom::New<RemoteDest>(pour, sources, "", false);
}

corebottom::PlanningDest* PlanGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode) {
  return driverbottom::New<RemotePlanningDest>(group, path, fileMode);
}

}  // namespace local
