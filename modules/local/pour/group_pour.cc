#include "pour/group_pour.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <optional>

#include "content/file_diff.h"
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
// With rules, an excluded name is neither sent nor removed there, and with a prune each name the
// source holds and does not send (not a regular file, named as a temporary, not poured) is kept
// out of the transfer and from the deletion too.
class RemoteDest : public corebottom::FileDest, public corebottom::FinishedDest, public corebottom::UnpouredDest {
 public:
  RemoteDest(remote::PendingPour* pour, pourSources* sources, std::string relative, const PourRules* rules = nullptr,
             bool send = true)
      : pour_(pour), sources_(sources), relative_(std::move(relative)), rules_(rules), send_(send) {}

  void Unpoured(const std::string& name) override { Keep(name); }

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    if (driverbottom::Error bad = CheckEntryName(name)) utils::StopThroughLogger(bad.Text());
    if (Excluded(name, false)) return;
    mode_t bits = 0666 & ~Umask();
    auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
    if (source != nullptr) {
      mode_t mode = source->SourceStatus().st_mode;
      if (!S_ISREG(mode)) {
        Keep(name);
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
      Keep(name);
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
    if (Excluded(name, true)) {
      result.dest = NewExcludedDest();
      return result;
    }
    std::string relative = relative_.empty() ? name : relative_ + "/" + name;
    if (driverbottom::Error failed = sources_->AddDir(relative)) {
      result.error = failed;
      return result;
    }
    result.dest = driverbottom::New<RemoteDest>(pour_, sources_, relative, rules_, send_);
    return result;
  }

  // The copy is over when its root is finished: the tree goes out now.
  void Finished() override {
    if (relative_.empty() && !finished_ && send_) remote::SendPendingPour();
    finished_ = true;
  }

 private:
  std::string Below(const std::string& name) const { return relative_.empty() ? name : relative_ + "/" + name; }
  bool Excluded(const std::string& name, bool isDir) const {
    return rules_ != nullptr && !rules_->exclude.Empty() && rules_->exclude.ExcludesEntry(Below(name), isDir);
  }
  // A prune sends the whole source (rsync -r): a name the pour does not send is excluded by an
  // anchored rule, which also keeps it from the deletion.
  void Keep(const std::string& name) {
    if (!pour_->tree.prune) return;
    pour_->tree.filters.push_back("--filter=- " + remote::AnchoredPattern(Below(name)));
  }

  remote::PendingPour* pour_;
  pourSources* sources_;
  std::string relative_;
  const PourRules* rules_;
  bool send_;  // the root's Finished sends the pending pour
  bool finished_ = false;
};

// The rsync side of rules: the exclude patterns as filters, and the prune.
void ApplyRules(remote::PourTree& tree, const PourRules* rules) {
  if (rules == nullptr) return;
  tree.filters = rules->exclude.RsyncArguments();
  tree.prune = rules->prune;
}

using remote::LookOnEveryMachine;

// Where files.copy pours in a plan when the directory is on a group: the names are taken as
// for a run and never sent; each machine is then asked what the pour would do there.
class RemotePlanningDest : public corebottom::PlanningDest, public corebottom::FinishedDest, public corebottom::UnpouredDest {
 public:
  RemotePlanningDest(remote::Group* group, const std::string& root, FileModePolicy fileMode, const PourRules* rules,
                     bool diffs)
      : diffs_(diffs), sources_(&pour_) {
    pour_.group = group;
    pour_.tree.root = root;
    pour_.tree.fixedMode = fileMode.fixed;
    pour_.tree.mode = fileMode.mode;
    pour_.tree.localUmask = static_cast<int>(Umask());
    pour_.tree.owner = fileMode.ownerName;
    pour_.tree.group = fileMode.groupName;
    pour_.skipped = &skipped_;
    pour_.reserved = &reserved_;
    ApplyRules(pour_.tree, rules);
    dest_ = driverbottom::New<RemoteDest>(&pour_, &sources_, "", rules);
  }

  void PourInto(const std::string& name, corebottom::Reader* reader) override { dest_->PourInto(name, reader); }
  corebottom::RelativeResult Relative(const std::string& name) override { return dest_->Relative(name); }
  void Unpoured(const std::string& name) override { dest_->Unpoured(name); }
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
    std::vector<std::optional<corebottom::Change>> changes(looks.size());
    const size_t limit = question.ListLimit;
    for (size_t i = 0; i < looks.size(); i++) {
      if (!looks[i]) continue;
      corebottom::Change change;
      auto add = [&](const std::string& title, const std::vector<std::string>& items) {
        AddPlanList(change, title, items, limit);
      };
      add("directories to create", looks[i]->created);
      add("files to write", looks[i]->written);
      add("file modes to set", looks[i]->modesSet);
      std::vector<std::string> removed = looks[i]->removed;  // in path order, as on this machine
      std::sort(removed.begin(), removed.end());
      add("entries to remove (not in the source)", removed);
      add("file owners to set", looks[i]->ownersSet);
      add("temporary files to remove", looks[i]->leftovers);
      add("files that would lose their ACL or extended attributes", looks[i]->losingAttributes);
      if (!looks[i]->stop.empty()) change.Lists.push_back({"the copy would stop with", {looks[i]->stop}, 1});
      if (!change.Lists.empty()) change.Action = corebottom::PlanAction::CHANGE;
      if (question.Diff && diffs_) change.Diffs = DiffsOn(i, *looks[i]);
      changes[i] = change;
    }
    std::error_code ignored;
    if (!pour_.stage.empty()) std::filesystem::remove_all(pour_.stage, ignored);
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
  // The diffs of the files machine i would have replaced: each read there (the Place's read),
  // against the file the pour would send.
  std::vector<corebottom::PlanDiff> DiffsOn(size_t i, const remote::PourLook& look) {
    std::vector<corebottom::PlanDiff> diffs;
    const remote::PourTree& tree = pour_.tree;
    Machine& machine = Place::Of(pour_.group)->At(i);
    if (look.written.empty() || PlannedCreated(MachinePath(machine.Name(), tree.root))) return diffs;
    for (const std::string& file : look.written) {
      const std::string path = tree.root + "/" + file;
      Content old = machine.ReadSmallFile(path);
      if (!old.error.empty() || !old.present) continue;  // a new file: nothing to diff
      std::string sent;
      if (!ReadSent((tree.source == "/" ? "" : tree.source) + "/" + file, sent)) continue;
      diffs.push_back(content::FileDiff(path, old.content, sent));
    }
    return diffs;
  }
  // At most one byte more than a diff shows of the file at path (a staged link followed).
  static bool ReadSent(const std::string& path, std::string& out) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.Valid()) return false;
    out.resize(content::kFileDiffBytes + 1);
    size_t got = 0;
    while (got < out.size()) {
      ssize_t n = ::read(fd.Get(), out.data() + got, out.size() - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      got += static_cast<size_t>(n);
    }
    out.resize(got);
    return true;
  }

  bool diffs_;
  remote::PendingPour pour_;
  pourSources sources_;
  std::vector<std::string> skipped_;
  std::vector<std::string> reserved_;
  RemoteDest* dest_;
};

}  // namespace

corebottom::FileDest* BeginGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode,
                                         const PourRules* rules) {
  std::string error;
  remote::PendingPour* pour = remote::BeginPour(group, path, fileMode.fixed, fileMode.mode, error);
  if (pour == nullptr) utils::StopThroughLogger(error);
  pour->tree.localUmask = static_cast<int>(Umask());
  auto* sources = driverbottom::New<pourSources>(pour);
  pour->settle = [sources] { sources->Settle(); };
  ApplyRules(pour->tree, rules);
  pour->tree.owner = fileMode.ownerName;
  pour->tree.group = fileMode.groupName;
  return driverbottom::New<RemoteDest>(pour, sources, "", rules);
}

corebottom::FileDest* NewStagingDest(remote::PendingPour* pour) {
  pour->tree.localUmask = static_cast<int>(Umask());
  auto* sources = driverbottom::New<pourSources>(pour);
  pour->settle = [sources] { sources->Settle(); };
  return driverbottom::New<RemoteDest>(pour, sources, "", nullptr, false);
}

corebottom::PlanningDest* PlanGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode,
                                            const PourRules* rules, const corebottom::PlanQuestion& question) {
  return driverbottom::New<RemotePlanningDest>(group, path, fileMode, rules, question.Diff);
}

}  // namespace local
