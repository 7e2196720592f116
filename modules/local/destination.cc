#include "destination.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "lock.h"
#include "morvel/utils/log.h"

namespace local {

namespace {

CopyStats*& OpenCopy() {
  static CopyStats* open = nullptr;
  return open;
}

void LogSummary() {
  CopyStats* stats = OpenCopy();
  if (stats == nullptr) return;
  OpenCopy() = nullptr;
  utils::Logf("local: copied into %s: %d written, %d unchanged, %d bytes",
              {stats->root, stats->written, stats->unchanged, stats->bytes});
}

// What a source that is not a regular file is, for the log line that skips it.
const char* NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "a symbolic link to a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

corebottom::FileDest* BeginCopyInto(const std::string& dir, FileModePolicy policy) {
  static bool registered = std::atexit(LogSummary) == 0;
  (void)registered;
  LogSummary();
  int fd = LockDirectory(dir, true);
  if (fd < 0) utils::StopThroughLoggerf("local: cannot write into %s: %s", {dir, SystemError(errno)});
  auto* stats = driverbottom::New<CopyStats>();
  stats->root = dir;
  OpenCopy() = stats;
  return driverbottom::New<DirectoryDest>(dir, fd, false, stats, policy);
}

DirectoryDest::DirectoryDest(std::string dir, int fd, bool ownsFd, CopyStats* stats, FileModePolicy policy)
    : dir_(std::move(dir)), fd_(fd), ownsFd_(ownsFd), stats_(stats), policy_(policy) {
  if (RemoveLeftovers(fd_, dir_) > 0) dirty_ = true;
}

void DirectoryDest::PourInto(const std::string& name, corebottom::Reader* reader) {
  if (finished_) utils::StopThroughLoggerf("local: cannot write %s/%s: the directory was finished", {dir_, name});
  if (auto* source = dynamic_cast<corebottom::SourceFile*>(reader)) {
    mode_t mode = source->SourceStatus().st_mode;
    if (!S_ISREG(mode)) {
      utils::Logf("local: skipped %s: %s", {source->SourcePath(), NotRegular(mode)});
      return;
    }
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
  if (finished_) {
    result.error = utils::Errorf("local: cannot create directory %s/%s: the directory was finished", {dir_, name});
    return result;
  }
  SubdirResult sub = OpenSubdirectory(fd_, dir_, name, true);
  if (sub.error) {
    result.error = sub.error;
    return result;
  }
  if (sub.created) dirty_ = true;
  result.dest = driverbottom::New<DirectoryDest>(dir_ == "/" ? "/" + name : dir_ + "/" + name, sub.fd, true, stats_,
                                                 policy_);
  return result;
}

void DirectoryDest::Finished() {
  if (finished_) return;
  finished_ = true;
  if (dirty_) {
    if (driverbottom::Error err = SyncDirectory(fd_, dir_)) utils::StopThroughLogger(err.Text());
  }
  if (ownsFd_) ::close(fd_);
}

}  // namespace local
