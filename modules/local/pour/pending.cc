/*
 * Queues staged files with the owner of each and turns them into finished files a batch at a time.
 * files_ and owners_ run in parallel, so index i in both means the same file, and they must grow
 * and empty together. Add fills the batch; Publish syncs the contents, renames, syncs the
 * directories and only then tells the owners, whose directory descriptors are needed until that
 * point. A failed sync or rename ends the program, after whatever is not yet renamed has been
 * discarded.
 */
#include "pour/pending.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "fs/error_text.h"
#include "fs/staged_file.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/record.h"
#include "pour/destination.h"
#include "settings.h"

namespace local {

namespace {

// Staged files stay open until published: leave room for the directories of the walk and
// whatever else the program holds.
size_t BatchLimit() {
  struct rlimit files {};
  size_t open = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
  // A limit of 1024 descriptors gives 512 - 64 = 448 files, 256 gives the floor of 16, and an
  // unlimited one is capped at 1024. The test against 128 comes first because the subtraction is
  // unsigned and would wrap for a small limit.
  return std::clamp<size_t>(open / 2 > 128 ? open / 2 - 64 : 16, 16, 1024);
}

}  // namespace

driverbottom::Error ReadDurability(Durability& how) {
  const char* text = std::getenv("MORVEL_LOCAL_SYNC");
  if (text == nullptr || *text == '\0' || std::strcmp(text, "syncfs") == 0) {
    how = Durability::Syncfs;
  } else if (std::strcmp(text, "each") == 0) {
    how = Durability::Each;
  } else if (std::strcmp(text, "threads") == 0) {
    how = Durability::Threads;
  } else {
    return driverbottom::Error::New(
        "local: MORVEL_LOCAL_SYNC must be syncfs, threads or each (unset or empty: syncfs)");
  }
  return driverbottom::Error();
}

Durability ChosenDurability() {
  Durability how = Durability::Syncfs;
  if (driverbottom::Error err = ReadDurability(how)) utils::Stop(err.Text());
  return how;
}

PendingFiles::PendingFiles(int rootfd, CopyStats* stats, Durability how)
    : rootfd_(rootfd), stats_(stats), how_(how), limit_(BatchLimit()) {
  struct stat st {};
  if (::fstat(rootfd, &st) == 0) rootDevice_ = st.st_dev;
}

bool PendingFiles::OnRootFileSystem(int fd) const {
  struct stat st {};
  return ::fstat(fd, &st) == 0 && st.st_dev == rootDevice_;
}

void PendingFiles::SyncFileSystems(bool files) {
  std::vector<dev_t> done;
  for (size_t i = 0; i < files_.size(); i++) {
    // One syncfs covers a whole file system, so a device already seen is passed over.
    if (std::find(done.begin(), done.end(), files_[i].device) != done.end()) continue;
    done.push_back(files_[i].device);
    if (::syncfs(files ? files_[i].fd.Get() : files_[i].dirfd) != 0) {
      int failure = errno;
      // In the content pass nothing has been renamed, so the whole batch is discarded; in the
      // directory pass every file has its final name and there is nothing to remove.
      if (files) Fail(utils::Errorf("local: cannot sync %s: %s", {files_[i].path, SystemError(failure)}), 0);
      utils::StopThroughLoggerf("local: cannot sync %s: %s", {files_[i].path, SystemError(failure)});
    }
  }
}

void PendingFiles::Add(StagedFile file, StagedOwner* owner) {
  files_.push_back(std::move(file));
  owners_.push_back(owner);
  // Published may therefore reach the owner before Add returns, for this very file.
  if (files_.size() >= limit_) Publish();
}

// Files before from are left alone, since they may already stand under their final names.
void PendingFiles::Fail(const driverbottom::Error& error, size_t from) {
  for (size_t i = from; i < files_.size(); i++) {
    DiscardStaged(files_[i]);
    owners_[i]->Published(1);
  }
  files_.clear();
  owners_.clear();
  utils::StopThroughLogger(error.Text());
}

void PendingFiles::SyncAll(const std::vector<int>& fds, const char* what, size_t failFrom) {
  std::atomic<size_t> next{0};
  std::atomic<int> failure{0};
  std::atomic<size_t> failedAt{0};
  auto work = [&] {
    for (size_t i; (i = next++) < fds.size();) {
      if (::fsync(fds[i]) != 0 && failure.exchange(errno) == 0) failedAt = i;
    }
  };
  // The calling thread works too: 20 descriptors use seven extra threads, one or none uses no
  // extra thread.
  size_t count = std::min<size_t>(8, fds.size());
  std::vector<std::thread> pool;
  for (size_t i = 1; i < count; i++) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();
  if (failure != 0) {
    // For directories failFrom equals files_.size(), and an index into fds says nothing about
    // files_, so the general text is used.
    std::string path = failFrom < files_.size() ? files_[std::min(failedAt.load(), files_.size() - 1)].path : what;
    Fail(utils::Errorf("local: cannot sync %s: %s", {path, SystemError(failure)}), failFrom);
  }
}

void PendingFiles::Publish() {
  if (files_.empty() && !dirty_) return;
  if (files_.empty()) {  // only directories changed
    dirty_ = false;
    if (how_ == Durability::Syncfs && ::syncfs(rootfd_) != 0)
      utils::StopThroughLoggerf("local: cannot sync %s: %s", {stats_->root, SystemError(errno)});
    return;
  }
  // Contents must reach the disk before any rename, or a power cut could leave a final name on
  // incomplete data.
  if (how_ == Durability::Threads) {
    std::vector<int> fds;
    for (const StagedFile& f : files_) fds.push_back(f.fd.Get());
    SyncAll(fds, "a file", 0);
  } else {
    SyncFileSystems(true);
  }
  std::vector<int> dirs;
  for (size_t i = 0; i < files_.size(); i++) {
    if (driverbottom::Error err = PublishStaged(files_[i], false)) Fail(err, i + 1);
    stats_->written++;
    stats_->bytes += files_[i].bytes;
    corebottom::RecordPathOf(stats_->recordLine, corebottom::PathChange::WRITTEN, files_[i].path);
    // Files staged through the same descriptor share one directory sync: 5, 5, 7 gives two.
    if (std::find(dirs.begin(), dirs.end(), files_[i].dirfd) == dirs.end()) dirs.push_back(files_[i].dirfd);
  }
  if (how_ == Durability::Threads) {
    SyncAll(dirs, "a directory", files_.size());
  } else {
    SyncFileSystems(false);
    // The staged files may all lie on other file systems, in which case the pass above has not
    // covered the root's.
    if (dirty_ && ::syncfs(rootfd_) != 0)
      utils::StopThroughLoggerf("local: cannot sync %s: %s", {stats_->root, SystemError(errno)});
  }
  dirty_ = false;
  // Owners may close their directories now.
  std::vector<StagedOwner*> owners = std::move(owners_);
  // Both lists are empty before the owners are called, so a file added from Published would start
  // a new batch.
  files_.clear();
  owners_.clear();
  for (StagedOwner* owner : owners) owner->Published(1);
}

void PendingFiles::Discard() {
  for (size_t i = 0; i < files_.size(); i++) {
    DiscardStaged(files_[i]);
    owners_[i]->Published(1);
  }
  files_.clear();
  owners_.clear();
}

}  // namespace local
