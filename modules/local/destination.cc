/*
 * Copies files into a directory tree, or, given a CopyPlan, changes nothing and records what a
 * copy would do. BeginCopyInto and PlanCopyInto make the root DirectoryDest; Relative makes one
 * for a sub-directory, handing down the same stats, plan and pending files, so one record covers
 * the whole tree. PourInto writes a file at once or stages it in the shared PendingFiles. Finished
 * must come after the last PourInto and Relative of its directory: later ones are refused.
 */
#include "destination.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lock.h"
#include "morvel/utils/log.h"

namespace local {

namespace {

// The copy whose summary is still to be logged; stats is null when there is none, pending also
// when files are not staged.
struct openCopy {
  CopyStats* stats = nullptr;
  PendingFiles* pending = nullptr;
};

// The static has no destructor to run, so the exit handler can still use it.
openCopy& OpenCopy() {
  static openCopy open;
  return open;
}

// Files still staged are published when the next copy begins (normally the root published them
// already); when the program ends with them staged, it stopped during the copy, and they are
// removed instead.
void LogSummary(bool atExit) {
  openCopy copy = OpenCopy();
  if (copy.stats == nullptr) return;
  // Cleared before the files are settled: should that end the program through exit, the handler
  // finds no open copy and returns.
  OpenCopy() = {};
  if (copy.pending != nullptr && atExit) copy.pending->Discard();
  if (copy.pending != nullptr && !atExit) copy.pending->Publish();
  CopyStats* stats = copy.stats;
  utils::Logf("local: copied into %s: %d written, %d unchanged, %d bytes",
              {stats->root, stats->written, stats->unchanged, stats->bytes});
}

}  // namespace

corebottom::FileDest* BeginCopyInto(const std::string& dir, FileModePolicy policy) {
  // A static initializer runs once, so the exit handler is registered once however many copies
  // begin.
  static bool registered = std::atexit([] { LogSummary(true); }) == 0;
  (void)registered;
  // Must come before OpenCopy is overwritten below, or the previous copy would lose its summary
  // and its staged files.
  LogSummary(false);
  int fd = LockDirectory(dir, true);
  if (fd < 0) utils::StopThroughLoggerf("local: cannot write into %s: %s", {dir, SystemError(errno)});
  auto* stats = driverbottom::New<CopyStats>();
  stats->root = dir;
  Durability how = ChosenDurability();
  // Without pending files, PourInto takes its direct path and writes each file before it returns.
  PendingFiles* pending = how == Durability::Each ? nullptr : driverbottom::New<PendingFiles>(fd, stats, how);
  OpenCopy() = {stats, pending};
  // The root does not own its descriptor, which holds the lock; Finished also tells the root from
  // sub-directories by this.
  return driverbottom::New<DirectoryDest>(dir, fd, false, stats, policy, nullptr, pending);
}

corebottom::FileDest* PlanCopyInto(const std::string& dir, CopyPlan* plan, FileModePolicy policy) {
  plan->root = dir;
  int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    // A missing root is no failure for a plan: it is recorded as created, and fd stays -1 for
    // "does not exist yet".
    if (errno == ENOENT) {
      plan->created.push_back(dir);
    } else {
      plan->stop = utils::Sprintf("local: cannot write into %s: %s", {dir, SystemError(errno)});
    }
  }
  return driverbottom::New<DirectoryDest>(dir, fd, fd >= 0, nullptr, policy, plan);
}

DirectoryDest::DirectoryDest(std::string dir, int fd, bool ownsFd, CopyStats* stats, FileModePolicy policy,
                             CopyPlan* plan, PendingFiles* pending)
    : dir_(std::move(dir)),
      fd_(fd),
      ownsFd_(ownsFd),
      stats_(stats),
      policy_(policy),
      plan_(plan),
      pending_(pending) {
  if (fd_ < 0) return;
  if (plan_ == nullptr) {
    // Removing leftovers changes the directory, so it needs a sync even if no file is written.
    if (RemoveLeftovers(fd_, dir_) > 0) dirty_ = true;
  } else if (plan_->stop.empty()) {
    for (const std::string& name : FindLeftovers(fd_)) plan_->leftovers.push_back(dir_ + "/" + name);
  }
}

void DirectoryDest::PourInto(const std::string& name, corebottom::Reader* reader) {
  if (plan_ != nullptr && !plan_->stop.empty()) return;  // the real copy would have stopped
  if (finished_) {
    std::string why = utils::Sprintf("local: cannot write %s/%s: the directory was finished", {dir_, name});
    if (plan_ != nullptr) {
      plan_->stop = why;
      return;
    }
    utils::StopThroughLogger(why);
  }
  // Only a SourceFile has a status to check; any other reader goes on to be written.
  if (auto* source = dynamic_cast<corebottom::SourceFile*>(reader)) {
    mode_t mode = source->SourceStatus().st_mode;
    if (!S_ISREG(mode)) {
      if (plan_ != nullptr) {
        plan_->skipped.push_back(source->SourcePath());
      } else {
        utils::Logf("local: skipped %s: %s", {source->SourcePath(), NotRegular(mode)});
      }
      return;
    }
  }
  const std::string path = dir_ + "/" + name;
  if (plan_ != nullptr) {
    WriteResult result;
    if (fd_ >= 0) {
      result = WriteFileAt(fd_, dir_, name, reader, policy_, true);
    } else if (driverbottom::Error bad = CheckEntryName(name)) {
      // In a directory that does not exist yet there is nothing to compare with, but a bad name
      // must still stop the plan.
      result.error = bad;
    } else {
      // Counted as written without reading it: a source of 1200 bytes adds 1200, a reader that is
      // no SourceFile adds 0.
      result.written = true;
      auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
      if (source != nullptr) result.bytes = static_cast<size_t>(source->SourceStatus().st_size);
    }
    if (result.error) {
      plan_->stop = result.error.Text();
    } else if (result.written) {
      plan_->written.push_back(path);
      plan_->bytes += result.bytes;
    } else {
      plan_->unchanged++;
      if (result.modeSet) plan_->modesSet.push_back(path);
    }
    return;
  }
  if (pending_ != nullptr) {
    StagedFile file;
    WriteResult result = StageFileAt(fd_, dir_, name, reader, policy_, &file);
    if (result.error) utils::StopThroughLogger(result.error.Text());
    // Only the unchanged count is raised here; a staged file is not written until it is published.
    if (!result.written) {
      stats_->unchanged++;
      return;
    }
    staged_++;  // before Add, which may publish at once
    pending_->Add(std::move(file), this);
    return;
  }
  WriteResult result = WriteFileAt(fd_, dir_, name, reader, policy_);
  if (result.error) utils::StopThroughLogger(result.error.Text());
  if (result.written) {
    dirty_ = true;
    stats_->written++;
    stats_->bytes += result.bytes;
  } else {
    stats_->unchanged++;
  }
}

corebottom::RelativeResult DirectoryDest::Relative(const std::string& name) {
  corebottom::RelativeResult result;
  // The root directory needs its own case: "/" and "etc" give "/etc", not "//etc".
  const std::string path = dir_ == "/" ? "/" + name : dir_ + "/" + name;
  if (plan_ != nullptr) {
    // Never an error: the walk would stop the program. The nested plan records nothing once
    // the plan has its stop.
    int fd = -1;
    if (plan_->stop.empty() && finished_) {
      plan_->stop = utils::Sprintf("local: cannot create directory %s: the directory was finished", {path});
    } else if (plan_->stop.empty() && fd_ < 0) {
      // The parent does not exist, so there is nothing to open: the name is checked and the path
      // recorded as created.
      if (driverbottom::Error bad = CheckEntryName(name)) {
        plan_->stop = bad.Text();
      } else {
        plan_->created.push_back(path);
      }
    } else if (plan_->stop.empty()) {
      // Opened without create, so a missing directory is reported through missing and only
      // recorded.
      SubdirResult sub = OpenSubdirectory(fd_, dir_, name, false);
      if (!sub.error) {
        fd = sub.fd;
      } else if (sub.missing) {
        plan_->created.push_back(path);
      } else {
        plan_->stop = sub.error.Text();
      }
    }
    result.dest = driverbottom::New<DirectoryDest>(path, fd, fd >= 0, nullptr, policy_, plan_);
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
  // A new sub-directory is a new entry in this one, which must then be synced.
  if (sub.created) dirty_ = true;
  result.dest = driverbottom::New<DirectoryDest>(path, sub.fd, true, stats_, policy_, nullptr, pending_);
  return result;
}

// Only the first call acts, which keeps the descriptor from being closed twice.
void DirectoryDest::Finished() {
  if (finished_) return;
  finished_ = true;
  if (plan_ != nullptr) {
    if (ownsFd_ && fd_ >= 0) ::close(fd_);
    return;
  }
  // With Syncfs, a directory on the root's file system is only marked in the pending files; one on
  // another file system, or under any other durability, is synced here by itself.
  if (dirty_ && pending_ != nullptr && pending_->How() == Durability::Syncfs && pending_->OnRootFileSystem(fd_)) {
    pending_->MarkDirty();
  } else if (dirty_) {
    if (driverbottom::Error err = SyncDirectory(fd_, dir_)) utils::StopThroughLogger(err.Text());
  }
  dirty_ = false;
  if (!ownsFd_ && pending_ != nullptr) pending_->Publish();  // the root: the copy is over
  // Staged files still refer to this descriptor, so it stays open until the last is published.
  // With three staged, Finished leaves it open, Published(2) leaves one, and Published(1) closes
  // it.
  if (ownsFd_ && staged_ == 0) ::close(fd_);
}

// Takes count files off the staged ones; before Finished it never closes, since more files may
// still come.
void DirectoryDest::Published(int count) {
  staged_ -= count;
  if (finished_ && ownsFd_ && staged_ == 0) ::close(fd_);
}

}  // namespace local
