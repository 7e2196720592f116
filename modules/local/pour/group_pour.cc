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

// Where files.copy pours when the directory is on a group: a staging tree of this machine,
// sent to every machine of the group by rsync when the copy is finished (see remote/fleet.h).
// A staged file has the bits a new local file would get, so that rsync gives a new remote file
// the same ones.
// With rules, an excluded name is neither staged nor sent (rsync is told to leave it alone on
// the machine too), and a name the source holds but that is not staged (not a regular file,
// named as a temporary, not poured) is protected from the prune.
class RemoteDest : public corebottom::FileDest, public corebottom::FinishedDest, public corebottom::UnpouredDest {
 public:
  RemoteDest(remote::PendingPour* pour, std::string relative, const PourRules* rules = nullptr)
      : pour_(pour), relative_(std::move(relative)), rules_(rules) {}

  void Unpoured(const std::string& name) override { Protect(name); }

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    if (driverbottom::Error bad = CheckEntryName(name)) utils::StopThroughLogger(bad.Text());
    if (Excluded(name, false)) return;
    mode_t bits = 0666 & ~Umask();
    auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
    if (source != nullptr) {
      mode_t mode = source->SourceStatus().st_mode;
      if (!S_ISREG(mode)) {
        Protect(name);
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
      Protect(name);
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
    if (Excluded(name, true)) {
      result.dest = NewExcludedDest();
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
    result.dest = driverbottom::New<RemoteDest>(pour_, relative, rules_);
    return result;
  }

  // The copy is over when its root is finished: the tree goes out now.
  void Finished() override {
    if (relative_.empty() && !finished_) remote::SendPendingPour();
    finished_ = true;
  }

 private:
  std::string Below(const std::string& name) const { return relative_.empty() ? name : relative_ + "/" + name; }
  bool Excluded(const std::string& name, bool isDir) const {
    return rules_ != nullptr && !rules_->exclude.Empty() && rules_->exclude.ExcludesEntry(Below(name), isDir);
  }
  // rsync's protect rule for a name the source holds and does not send, anchored at the root; a
  // wildcard character in it escaped (rsync reads a backslash as an escape only then).
  void Protect(const std::string& name) {
    if (!pour_->tree.prune) return;
    std::string pattern = Below(name);
    if (pattern.find_first_of("*?[") != std::string::npos) {
      std::string escaped;
      for (char c : pattern) {
        if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
        escaped += c;
      }
      pattern = escaped;
    }
    pour_->tree.filters.push_back("--filter=P /" + pattern);
  }

  remote::PendingPour* pour_;
  std::string relative_;
  const PourRules* rules_;
  bool finished_ = false;
};

// The rsync side of rules: the exclude patterns as filters, and the prune.
void ApplyRules(remote::PourTree& tree, const PourRules* rules) {
  if (rules == nullptr) return;
  tree.filters = rules->exclude.RsyncArguments();
  tree.prune = rules->prune;
}

using remote::LookOnEveryMachine;

// Where files.copy pours in a plan when the directory is on a group: the tree is staged as for
// a run and never sent; each machine is then asked what the pour would do there.
class RemotePlanningDest : public corebottom::PlanningDest, public corebottom::FinishedDest {
 public:
  RemotePlanningDest(remote::Group* group, const std::string& root, FileModePolicy fileMode, const PourRules* rules,
                     bool diffs)
      : diffs_(diffs) {
    std::string error;
    pour_.group = group;
    pour_.tree.root = root;
    pour_.tree.stage = remote::NewStageFolder(root, error);
    if (pour_.tree.stage.empty()) utils::StopThroughLogger(error);
    pour_.tree.fixedMode = fileMode.fixed;
    pour_.tree.mode = fileMode.mode;
    pour_.skipped = &skipped_;
    pour_.reserved = &reserved_;
    ApplyRules(pour_.tree, rules);
    dest_ = driverbottom::New<RemoteDest>(&pour_, "", rules);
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
      std::vector<std::string> removed = looks[i]->removed;  // in path order, as on this machine
      std::sort(removed.begin(), removed.end());
      add("entries to remove (not in the source)", removed);
      add("temporary files to remove", looks[i]->leftovers);
      add("files that would lose their ACL or extended attributes", looks[i]->losingAttributes);
      if (!looks[i]->stop.empty()) change.Lists.push_back({"the copy would stop with", {looks[i]->stop}, 1});
      if (!change.Lists.empty()) change.Action = corebottom::PlanAction::CHANGE;
      if (question.Diff && diffs_) change.Diffs = DiffsOn(i, *looks[i]);
      changes[i] = change;
    }
    std::error_code ignored;
    std::filesystem::remove_all(tree.stage, ignored);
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
  // against its staged copy here.
  std::vector<corebottom::PlanDiff> DiffsOn(size_t i, const remote::PourLook& look) {
    std::vector<corebottom::PlanDiff> diffs;
    const remote::PourTree& tree = pour_.tree;
    if (look.written.empty() || PlannedCreated(MachinePath(Place::Of(pour_.group)->At(i).Name(), tree.root)))
      return diffs;
    Machine& machine = Place::Of(pour_.group)->At(i);
    for (const std::string& file : look.written) {
      const std::string path = tree.root + "/" + file;
      Content old = machine.ReadSmallFile(path);
      if (!old.error.empty() || !old.present) continue;  // a new file: nothing to diff
      std::string staged;
      if (!ReadStaged(tree.stage + "/" + file, staged)) continue;
      diffs.push_back(content::FileDiff(path, old.content, staged));
    }
    return diffs;
  }
  // At most one byte more than a diff shows of the staged file at path.
  static bool ReadStaged(const std::string& path, std::string& out) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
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
  std::vector<std::string> skipped_;
  std::vector<std::string> reserved_;
  corebottom::FileDest* dest_;
};

}  // namespace

corebottom::FileDest* BeginGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode,
                                         const PourRules* rules) {
  std::string error;
  remote::PendingPour* pour = remote::BeginPour(group, path, fileMode.fixed, fileMode.mode, error);
  if (pour == nullptr) utils::StopThroughLogger(error);
  ApplyRules(pour->tree, rules);
  return driverbottom::New<RemoteDest>(pour, "", rules);
}

corebottom::PlanningDest* PlanGroupCopyInto(remote::Group* group, const std::string& path, FileModePolicy fileMode,
                                            const PourRules* rules, const corebottom::PlanQuestion& question) {
  return driverbottom::New<RemotePlanningDest>(group, path, fileMode, rules, question.Diff);
}

}  // namespace local
