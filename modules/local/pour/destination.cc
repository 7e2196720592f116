#include "pour/destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "fs/directories.h"
#include "fs/error_text.h"
#include "fs/file_writer.h"
#include "fs/leftovers.h"
#include "fs/owned_fd.h"
#include "fs/mounts.h"
#include "fs/paths.h"
#include "fs/remove_tree.h"
#include "fs/staged_file.h"
#include "fs/temporary_names.h"
#include "content/file_diff.h"
#include "morvel/utils/log.h"
#include "morvel/utils/signals.h"
#include "ostrel/corebottom/record.h"
#include "pour/lock.h"
#include "run.h"

namespace local {

namespace {

CopyInProgress& OpenCopy() { return RunState::This().copy; }

// The second line of the summary of a copy that prunes.
void LogPruned(const CopyStats* stats) {
  if (stats->prune) utils::Logf("local: pruned %s: %d entries removed", {stats->root, stats->removed});
}

// An excluded sub-directory of the source: the walk pours into it, and nothing happens.
class excludedDest : public corebottom::FileDest {
 public:
  void PourInto(const std::string&, corebottom::Reader*) override {}
  corebottom::RelativeResult Relative(const std::string&) override { return {this, driverbottom::Error()}; }
};

// Files still staged are published when the next copy begins (normally the root published them
// already); when the program ends with them staged, it stopped during the copy, and they are
// removed instead.
void LogSummary(bool atExit) {
  CopyInProgress copy = OpenCopy();
  if (copy.stats == nullptr) return;
  // What the pool still holds was poured before: it comes first. (At exit the program may be
  // inside a hook of the pool's, which stays in place.)
  if (copy.pool != nullptr && atExit) copy.pool->ApplyAll();
  if (copy.pool != nullptr && !atExit) copy.pool->Settle();
  OpenCopy() = {};
  if (copy.pending != nullptr && atExit) copy.pending->Discard();
  if (copy.pending != nullptr && !atExit) copy.pending->Publish();
  CopyStats* stats = copy.stats;
  utils::Logf("local: copied into %s: %d written, %d unchanged, %d bytes",
              {stats->root, stats->written, stats->unchanged, stats->bytes});
  if (corebottom::RunRecorder* r = corebottom::Recorder())
    r->Copied(stats->recordLine, stats->root, stats->written, stats->unchanged, static_cast<int64_t>(stats->bytes));
  LogPruned(stats);
}

// A stop ends the process at once (no exit handlers run): the files of a copy's batch that were
// staged and not published are removed first, so that a stopped copy leaves no temporary file.
// A stop signal acts between files and batches (PourInto), so a batch is published whole or
// not at all.
// The pool's own hook, put over the run's while it holds files, has applied or discarded them.
void DiscardStaged() {
  PendingFiles* pending = OpenCopy().pending;
  if (pending != nullptr) pending->Discard();
}

// Stops the program for a file of the directory open at dirfd that could not be written: with
// status 2 when a directory is where the file goes, as the walk stops for a file in the way of a
// directory; else through the logger (status 1). The copy's summary comes first, so that what
// was published before the stop (a full disk, say) is told.
[[noreturn]] void StopWriting(int dirfd, const std::string& name, const driverbottom::Error& error,
                              const CopyStats* stats) {
  utils::Logf("local: copied into %s: %d written, %d unchanged, %d bytes",
              {stats->root, stats->written, stats->unchanged, stats->bytes});
  if (corebottom::RunRecorder* r = corebottom::Recorder())
    r->Copied(stats->recordLine, stats->root, stats->written, stats->unchanged, static_cast<int64_t>(stats->bytes));
  LogPruned(stats);
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) utils::Stop(error.Text());
  utils::StopThroughLogger(error.Text());
}

// A source file that changed every time it was read: it is left as it was at the destination,
// and the source counts it against the copy; a source that cannot count it stops the copy.
void ChangedWhileRead(corebottom::SourceTrouble* trouble, const std::string& path) {
  if (trouble != nullptr) {
    trouble->ChangedWhileRead();
    return;
  }
  utils::StopThroughLoggerf("local: cannot write %s: the source changed while it was read", {path});
}

}  // namespace

void EndCopyOnStop() { DiscardStaged(); }

void EndCopyAtExit() { LogSummary(true); }

corebottom::FileDest* BeginCopyInto(const std::string& dir, FileModePolicy policy, const PourRules* rules) {
  RunState::This().TakeEnds();
  LogSummary(false);
  int fd = LockDirectory(dir, true);
  if (fd < 0) utils::StopThroughLoggerf("local: cannot write into %s: %s", {dir, SystemError(errno)});
  auto* stats = driverbottom::New<CopyStats>();
  stats->root = dir;
  stats->recordLine = corebottom::RecordedLine();
  stats->prune = rules != nullptr && rules->prune;
  Durability how = ChosenDurability();
  PendingFiles* pending = how == Durability::Each ? nullptr : driverbottom::New<PendingFiles>(fd, stats, how);
  ComparePool* pool = ComparePool::Shared(ChosenCompareThreads());
  OpenCopy() = {stats, pending, pool};
  auto* dest = driverbottom::New<DirectoryDest>(dir, fd, stats, policy, pending, pool);
  dest->SetRules(rules);
  return dest;
}

corebottom::FileDest* PlanCopyInto(const std::string& dir, CopyPlan* plan, FileModePolicy policy,
                                   const PourRules* rules) {
  plan->root = dir;
  OwnedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!fd.Valid()) {
    if (errno == ENOENT) {
      plan->created.push_back(dir);
    } else {
      plan->stop = utils::Sprintf("local: cannot write into %s: %s", {dir, SystemError(errno)});
    }
  }
  auto* dest = driverbottom::New<DirectoryDest>(dir, std::move(fd), plan, policy);
  dest->SetRules(rules);
  return dest;
}

namespace {

// A source file as the pool reads it after PourInto has returned: a duplicate of the source's
// descriptor, read by pread (and mapped) from its own position, never through the shared offset.
class keptSource : public corebottom::Reader, public corebottom::SourceFile {
 public:
  keptSource(OwnedFd fd, const corebottom::SourceFile& from)
      : fd_(std::move(fd)), path_(from.SourcePath()), status_(from.SourceStatus()) {}

  std::pair<size_t, driverbottom::Error> Read(char* buffer, size_t size) override {
    for (;;) {
      ssize_t got = ::pread(fd_.Get(), buffer, size, at_);
      if (got >= 0) {
        at_ += got;
        return {static_cast<size_t>(got), driverbottom::Error()};
      }
      if (errno != EINTR)
        return {0, utils::Errorf("read %s: %s", {path_, std::string(std::strerror(errno))})};
    }
  }
  const std::string& SourcePath() const override { return path_; }
  const struct stat& SourceStatus() const override { return status_; }
  int Descriptor() const override { return fd_.Get(); }
  void Close() { fd_.Reset(); }

 private:
  OwnedFd fd_;
  off_t at_ = 0;
  std::string path_;
  struct stat status_;
};

}  // namespace

// One file of a copy: compared and, when it differs, staged on a worker (and, with a sync for
// each file, made durable there while still private); the rest in turn (ApplyPour).
class pourTask : public PoolTask {
 public:
  pourTask(DirectoryDest* dest, std::string name, OwnedFd kept, const corebottom::SourceFile& source, bool syncEach,
           corebottom::SourceTrouble* trouble)
      : dest_(dest), name_(std::move(name)), source_(std::move(kept), source), syncEach_(syncEach), trouble_(trouble) {}

  void Run() override {
    result_ = StageFileAt(dest_->fd_, dest_->dir_, name_, &source_, dest_->policy_, &staged_, StageEffects::Deferred);
    source_.Close();
    if (!result_.error && result_.written && syncEach_) {
      if (driverbottom::Error err = SyncStaged(staged_)) result_.error = err;
    }
  }
  void Apply() override { dest_->ApplyPour(name_, result_, staged_, trouble_); }
  void Discard() override {
    source_.Close();
    result_.unchangedFd.Reset();
    if (!result_.error && result_.written && staged_.fd.Valid()) DiscardStaged(staged_);
  }

 private:
  DirectoryDest* const dest_;
  const std::string name_;
  keptSource source_;
  const bool syncEach_;
  corebottom::SourceTrouble* const trouble_;  // the pourer's reader, which outlives the copy
  WriteResult result_;
  StagedFile staged_;
};

// A sub-directory finished by the walk, finished in turn.
class finishTask : public PoolTask {
 public:
  explicit finishTask(DirectoryDest* dest) : dest_(dest) {}
  void Run() override {}
  void Apply() override { dest_->FinishNow(); }
  void Discard() override {}

 private:
  DirectoryDest* const dest_;
};

DirectoryDest::DirectoryDest(std::string dir, int lockedRoot, CopyStats* stats, FileModePolicy policy,
                             PendingFiles* pending, ComparePool* pool)
    : dir_(std::move(dir)),
      fd_(lockedRoot),
      root_(true),
      stats_(stats),
      policy_(policy),
      plan_(nullptr),
      pending_(pending),
      pool_(pool) {
  SweepLeftovers(false);
}

DirectoryDest::DirectoryDest(std::string dir, OwnedFd fd, CopyStats* stats, FileModePolicy policy,
                             PendingFiles* pending, ComparePool* pool, bool leftoversChecked)
    : dir_(std::move(dir)),
      owned_(std::move(fd)),
      fd_(owned_.Get()),
      root_(false),
      stats_(stats),
      policy_(policy),
      plan_(nullptr),
      pending_(pending),
      pool_(pool) {
  SweepLeftovers(leftoversChecked);
}

DirectoryDest::DirectoryDest(std::string dir, OwnedFd fd, CopyPlan* plan, FileModePolicy policy)
    : dir_(std::move(dir)),
      owned_(std::move(fd)),
      fd_(owned_.Get()),
      root_(false),
      stats_(nullptr),
      policy_(policy),
      plan_(plan),
      pending_(nullptr),
      pool_(nullptr) {
  SweepLeftovers(false);
}

void DirectoryDest::SweepLeftovers(bool leftoversChecked) {
  if (fd_ < 0 || leftoversChecked) return;
  if (plan_ == nullptr) {
    if (RemoveLeftovers(fd_, dir_) > 0) dirty_ = true;
  } else if (plan_->stop.empty()) {
    for (const std::string& name : FindLeftovers(fd_)) plan_->leftovers.push_back(dir_ + "/" + name);
  }
}

void DirectoryDest::PourInto(const std::string& name, corebottom::Reader* reader) {
  // Between two files: a stop signal stops here, and the stop hooks discard what is staged.
  utils::StopIfSignalled();
  if (plan_ != nullptr && !plan_->stop.empty()) return;  // the real copy would have stopped
  if (rules_ != nullptr) {
    if (pruned_) sourceNames_.insert(name);
    if (Excluded(name, false)) return;  // neither written nor removed
  }
  if (finished_) {
    std::string why = utils::Sprintf("local: cannot write %s/%s: the directory was finished", {dir_, name});
    if (plan_ != nullptr) {
      plan_->stop = why;
      return;
    }
    Settle();
    utils::StopThroughLogger(why);
  }
  auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
  if (source != nullptr) {
    mode_t mode = source->SourceStatus().st_mode;
    if (!S_ISREG(mode)) {
      if (plan_ != nullptr) {
        plan_->skipped.push_back(source->SourcePath());
      } else {
        Settle();
        utils::Logf("local: skipped %s: %s", {source->SourcePath(), NotRegular(mode)});
      }
      return;
    }
  }
  if (IsTemporaryName(name)) {
    const std::string from = source != nullptr ? source->SourcePath() : dir_ + "/" + name;
    if (plan_ != nullptr) {
      plan_->reserved.push_back(from);
    } else {
      Settle();
      utils::Logf("local: skipped %s: %s", {from, kTemporaryNameSkipped});
    }
    return;
  }
  if (pool_ != nullptr && compareInPool_) {
    // The same name twice: the second compares with what the first leaves.
    if (std::find(inPool_.begin(), inPool_.end(), name) != inPool_.end()) Settle();
    OwnedFd kept(source != nullptr ? ::fcntl(source->Descriptor(), F_DUPFD_CLOEXEC, 0) : -1);
    if (kept.Valid()) {
      inPool_.push_back(name);
      pool_->Submit(std::make_unique<pourTask>(this, name, std::move(kept), *source, pending_ == nullptr,
                                               dynamic_cast<corebottom::SourceTrouble*>(reader)));
      return;
    }
  }
  Settle();  // handled here, after everything poured before
  const std::string path = dir_ + "/" + name;
  if (plan_ != nullptr) {
    WriteResult result;
    if (fd_ >= 0) {
      result = PlanFileAt(fd_, dir_, name, reader, policy_);
    } else if (driverbottom::Error bad = CheckEntryName(name)) {
      result.error = bad;
    } else {
      result.written = true;
      if (source != nullptr) result.bytes = static_cast<size_t>(source->SourceStatus().st_size);
    }
    if (result.error) {
      plan_->stop = result.error.Text();
    } else if (result.written || result.changedWhileRead) {  // the copy would try to write it
      plan_->written.push_back(path);
      plan_->bytes += result.bytes;
      if (plan_->diffs && fd_ >= 0) PlanDiff(name, reader);
    } else {
      plan_->unchanged++;
      if (result.modeSet) plan_->modesSet.push_back(path);
      if (result.ownerSet) plan_->ownersSet.push_back(path);
    }
    return;
  }
  if (pending_ != nullptr) {
    StagedFile file;
    WriteResult result = StageFileAt(fd_, dir_, name, reader, policy_, &file);
    if (result.error) StopWriting(fd_, name, result.error, stats_);
    if (result.changedWhileRead) return ChangedWhileRead(dynamic_cast<corebottom::SourceTrouble*>(reader), path);
    if (!result.written) {
      stats_->unchanged++;
      return;
    }
    staged_++;  // before Add, which may publish at once
    pending_->Add(std::move(file), this);
    return;
  }
  WriteResult result = WriteFileAt(fd_, dir_, name, reader, policy_);
  if (result.error) StopWriting(fd_, name, result.error, stats_);
  if (result.changedWhileRead) return ChangedWhileRead(dynamic_cast<corebottom::SourceTrouble*>(reader), path);
  if (result.written) {
    dirty_ = true;
    stats_->written++;
    stats_->bytes += result.bytes;
    corebottom::RecordPathOf(stats_->recordLine, corebottom::PathChange::WRITTEN, path);
  } else {
    stats_->unchanged++;
  }
}

corebottom::RelativeResult DirectoryDest::Relative(const std::string& name) {
  utils::StopIfSignalled();
  corebottom::RelativeResult result;
  const std::string path = dir_ == "/" ? "/" + name : dir_ + "/" + name;
  if (rules_ != nullptr) {
    if (pruned_) sourceNames_.insert(name);
    if (Excluded(name, true)) {
      result.dest = NewExcludedDest();
      return result;
    }
  }
  if (pool_ != nullptr && !pool_->Idle() && !finished_) {
    // Opening an existing directory without leftovers changes nothing: the files poured before
    // may still be in the pool. Anything else waits for them.
    SubdirResult sub = OpenSubdirectory(fd_, dir_, name, false);
    if (!sub.error && FindLeftovers(sub.fd.Get()).empty() && !(pruned_ && IsMountPointAt(fd_, name))) {
      auto* dest = driverbottom::New<DirectoryDest>(path, std::move(sub.fd), stats_, policy_, pending_, pool_, true);
      Hand(dest, name, pruned_);
      result.dest = dest;
      return result;
    }
  }
  Settle();
  if (plan_ != nullptr) {
    // Never an error: the walk would stop the program. The nested plan records nothing once
    // the plan has its stop.
    OwnedFd fd;
    bool pruned = false;
    if (plan_->stop.empty() && finished_) {
      plan_->stop = utils::Sprintf("local: cannot create directory %s: the directory was finished", {path});
    } else if (plan_->stop.empty() && fd_ < 0) {
      if (driverbottom::Error bad = CheckEntryName(name)) {
        plan_->stop = bad.Text();
      } else {
        plan_->created.push_back(path);
      }
    } else if (plan_->stop.empty()) {
      SubdirResult sub = OpenSubdirectory(fd_, dir_, name, false);
      if (!sub.error) {
        fd = std::move(sub.fd);
        pruned = pruned_;
        if (pruned && IsMountPointAt(fd_, name)) {
          plan_->mountsKept.push_back(path);
          pruned = false;
        }
      } else if (sub.missing) {
        plan_->created.push_back(path);
      } else {
        plan_->stop = sub.error.Text();
      }
    }
    auto* dest = driverbottom::New<DirectoryDest>(path, std::move(fd), plan_, policy_);
    Hand(dest, name, pruned);
    result.dest = dest;
    return result;
  }
  if (finished_) {
    result.error = utils::Errorf("local: cannot create directory %s: the directory was finished", {path});
    return result;
  }
  SubdirResult sub = OpenSubdirectory(fd_, dir_, name, true);
  if (sub.error) {
    result.error = sub.error;
    return result;
  }
  if (sub.created) dirty_ = true;
  bool pruned = pruned_ && !sub.created;
  if (pruned && IsMountPointAt(fd_, name)) {
    LogKeptMountPoint(path);  // poured into, never pruned
    pruned = false;
  }
  auto* dest = driverbottom::New<DirectoryDest>(path, std::move(sub.fd), stats_, policy_, pending_, pool_);
  Hand(dest, name, pruned);
  // Nothing to compare in a new directory, and files created side by side in one directory
  // only wait for each other (measured slower): they are written on the spot.
  dest->compareInPool_ = compareInPool_ && !sub.created;
  result.dest = dest;
  return result;
}

void DirectoryDest::Finished() {
  if (finished_) return;
  finished_ = true;
  if (plan_ != nullptr) {
    if (pruned_ && fd_ >= 0 && plan_->stop.empty()) Prune();
    owned_.Reset();
    return;
  }
  if (pool_ != nullptr && !root_ && !pool_->Idle()) {
    // Finished in turn, after the files poured before it.
    pool_->Submit(std::make_unique<finishTask>(this));
    return;
  }
  Settle();  // the root, or nothing outstanding: what was poured before comes first
  FinishNow();
}

void DirectoryDest::FinishNow() {
  finishedNow_ = true;
  if (pruned_) Prune();
  if (dirty_ && pending_ != nullptr && pending_->How() == Durability::Syncfs && pending_->OnRootFileSystem(fd_)) {
    pending_->MarkDirty();
  } else if (dirty_) {
    if (driverbottom::Error err = SyncDirectory(fd_, dir_)) utils::StopThroughLogger(err.Text());
  }
  dirty_ = false;
  if (root_ && pending_ != nullptr) pending_->Publish();  // the copy is over
  if (staged_ == 0) owned_.Reset();
}

void DirectoryDest::Published(int count) {
  staged_ -= count;
  if (finishedNow_ && staged_ == 0) owned_.Reset();
}

void DirectoryDest::Settle() {
  if (pool_ != nullptr) pool_->Settle();
}

void DirectoryDest::ApplyPour(const std::string& name, WriteResult& result, StagedFile& staged,
                              corebottom::SourceTrouble* trouble) {
  inPool_.pop_front();
  if (result.error) StopWriting(fd_, name, result.error, stats_);
  if (result.changedWhileRead) return ChangedWhileRead(trouble, dir_ == "/" ? "/" + name : dir_ + "/" + name);
  if (result.unchangedFd.Valid()) {
    const std::string path = dir_ == "/" ? "/" + name : dir_ + "/" + name;
    if (driverbottom::Error err = SetUnchangedAttributes(result, path, policy_))
      utils::StopThroughLogger(err.Text());
  }
  if (!result.written) {
    stats_->unchanged++;
    return;
  }
  if (pending_ != nullptr) {
    staged_++;  // before Add, which may publish at once
    pending_->Add(std::move(staged), this);
    return;
  }
  if (driverbottom::Error err = PublishStaged(staged, true)) utils::StopThroughLogger(err.Text());
  dirty_ = true;
  stats_->written++;
  stats_->bytes += result.bytes;
  corebottom::RecordPathOf(stats_->recordLine, corebottom::PathChange::WRITTEN, staged.path);
}

}  // namespace local

namespace local {

// ---- Exclusion and prune ----------------------------------------------------------------------

corebottom::FileDest* NewExcludedDest() { return driverbottom::New<excludedDest>(); }

void DirectoryDest::SetRules(const PourRules* rules) {
  rules_ = rules;
  pruned_ = rules != nullptr && rules->prune && fd_ >= 0;
}

void DirectoryDest::Hand(DirectoryDest* child, const std::string& name, bool pruned) const {
  if (rules_ == nullptr) return;
  child->rules_ = rules_;
  child->below_ = Below(name);
  child->pruned_ = pruned && child->fd_ >= 0;
}

void DirectoryDest::Unpoured(const std::string& name) {
  if (pruned_) sourceNames_.insert(name);
}

void DirectoryDest::Prune() {
  pruned_ = false;  // once
  const bool looking = plan_ != nullptr;
  std::vector<std::string> names;
  if (!ListNames(fd_, names)) {
    const std::string why = utils::Sprintf("local: cannot list %s: %s", {dir_, SystemError(errno)});
    if (looking) {
      plan_->stop = why;
      return;
    }
    utils::StopThroughLogger(why);
  }
  std::sort(names.begin(), names.end());
  KeepEntry keep;
  if (!rules_->exclude.Empty())
    keep = [this](const std::string& relative, bool isDir) { return rules_->exclude.ExcludesEntry(relative, isDir); };
  Pruned pruned;
  driverbottom::Error failure;
  for (const std::string& name : names) {
    if (sourceNames_.count(name) > 0 || IsTemporaryName(name)) continue;
    if ((failure = PruneEntryAt(fd_, dir_, name, Below(name), keep, looking, &pruned))) break;
  }
  sourceNames_.clear();
  if (looking) {
    plan_->removed.insert(plan_->removed.end(), pruned.removed.begin(), pruned.removed.end());
    plan_->mountsKept.insert(plan_->mountsKept.end(), pruned.mounts.begin(), pruned.mounts.end());
    if (failure) plan_->stop = failure.Text();
    return;
  }
  stats_->removed += static_cast<int>(pruned.removed.size());
  for (const std::string& path : pruned.removed)
    corebottom::RecordPathOf(stats_->recordLine, corebottom::PathChange::REMOVED, path);
  if (!pruned.removed.empty()) dirty_ = true;
  if (failure) utils::StopThroughLogger(failure.Text());
}

// ---- Diffs in a plan ---------------------------------------------------------------------------

namespace {

// At most limit bytes of the file open at fd, read from offset 0 (pread: the shared offset of a
// source's descriptor is left alone); false when it could not be read.
bool ReadAtMost(int fd, size_t limit, std::string& out) {
  out.clear();
  char buffer[1 << 16];
  while (out.size() < limit) {
    ssize_t got = ::pread(fd, buffer, std::min(sizeof buffer, limit - out.size()), static_cast<off_t>(out.size()));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) break;
    out.append(buffer, static_cast<size_t>(got));
  }
  return true;
}

}  // namespace

void DirectoryDest::PlanDiff(const std::string& name, corebottom::Reader* reader) {
  auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
  if (source == nullptr) return;
  const std::string path = JoinPath(dir_, name);
  // Only a regular file is replaced with a diff to show; a new file, or a link replaced, has none.
  OwnedFd old(::openat(fd_, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  if (!old.Valid() || ::fstat(old.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  const size_t limit = content::kFileDiffBytes + 1;  // one more: a larger file says so
  std::string before, after;
  if (!ReadAtMost(old.Get(), limit, before) || !ReadAtMost(source->Descriptor(), limit, after)) return;
  plan_->fileDiffs.push_back(content::FileDiff(path, before, after));
}

}  // namespace local
