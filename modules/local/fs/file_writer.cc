#include "fs/directories.h"
#include "fs/file_writer.h"
#include "fs/staged_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <optional>
#include <vector>

#include "fs/attributes.h"
#include "fs/error_text.h"
#include "fs/owned_fd.h"
#include "fs/paths.h"
#include "fs/temporary_names.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"

namespace local {

using driverbottom::Error;

namespace {

// ---- Reading --------------------------------------------------------------------------------

constexpr size_t kChunk = 1 << 18;  // the window a source file is read in
constexpr int kReadAttempts = 3;    // a source that changes while it is read is read this often
constexpr time_t kLately = 3;       // seconds: a source changed this lately is read twice when copied

// Two buffers for each thread that writes files: one for the source, one for the existing file.
char* SourceBuffer() {
  thread_local std::vector<char> buffer(kChunk);
  return buffer.data();
}
char* ExistingBuffer() {
  thread_local std::vector<char> buffer(kChunk);
  return buffer.data();
}

// Fills buffer from reader up to size bytes; fewer only at the end.
std::pair<size_t, Error> ReadFull(corebottom::Reader* reader, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    auto [n, err] = reader->Read(buffer + got, size - got);
    if (err) return {got, err};
    if (n == 0) break;
    got += n;
  }
  return {got, Error()};
}

// The same from a descriptor; answers -1 (errno set) on a failure.
ssize_t ReadFull(int fd, char* buffer, size_t size) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::read(fd, buffer + got, size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Copies count bytes from offset 0 of from (a regular file) to the end of to.
bool CopyPrefix(int from, int to, size_t count) {
  off_t at = 0;
  while (static_cast<size_t>(at) < count) {
    size_t want = std::min(kChunk, count - static_cast<size_t>(at));
    ssize_t n = ::pread(from, ExistingBuffer(), want, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;  // the existing file shrank under us
      return false;
    }
    if (!WriteAll(to, ExistingBuffer(), static_cast<size_t>(n))) return false;
    at += n;
  }
  return true;
}

// pread until size bytes are read; fewer only at the end of the file; -1 (errno set) on failure.
ssize_t PreadFull(int fd, char* buffer, size_t size, off_t at) {
  size_t got = 0;
  while (got < size) {
    ssize_t n = ::pread(fd, buffer + got, size - got, at + static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

bool PwriteAll(int fd, const char* data, size_t size, off_t at) {
  while (size > 0) {
    ssize_t n = ::pwrite(fd, data, size, at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    at += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

// Whether a file may hold holes: fewer blocks allocated than its size needs. Files that do not
// are read as data throughout, without asking where their holes are.
bool MayHaveHoles(const struct stat& st) { return st.st_blocks * 512 < st.st_size; }

// A stretch of a file from some offset: data or a hole, up to end.
struct stretch {
  bool hole;
  off_t end;
};

// The stretch of the file open at fd that starts at at (below size), by SEEK_DATA and
// SEEK_HOLE when sparse is set; else, or where the file system cannot tell, data up to size.
// (It moves the descriptor's offset, which nothing here reads through.)
stretch StretchAt(int fd, off_t at, off_t size, bool sparse) {
  if (!sparse) return {false, size};
  off_t data = ::lseek(fd, at, SEEK_DATA);
  if (data < 0) return {errno == ENXIO, size};  // ENXIO: no data after at
  if (data > at) return {true, std::min(data, size)};
  off_t hole = ::lseek(fd, at, SEEK_HOLE);
  if (hole <= at) return {false, size};
  return {false, std::min(hole, size)};
}

bool SameTime(const struct timespec& a, const struct timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Whether two statuses of one open file show the same version of it.
bool SameVersion(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size && SameTime(a.st_ctim, b.st_ctim) &&
         SameTime(a.st_mtim, b.st_mtim);
}

std::atomic<void (*)(int, int)>& SourceReadHook() {
  static std::atomic<void (*)(int, int)> hook{nullptr};
  return hook;
}

mode_t ProcessUmask() {
  static mode_t mask = [] {
    mode_t m = ::umask(0);
    ::umask(m);
    return m;
  }();
  return mask;
}

// A reader over a text.
class textReader : public corebottom::Reader {
 public:
  explicit textReader(const std::string& text) : text_(text) {}
  std::pair<size_t, Error> Read(char* buffer, size_t size) override {
    size_t n = std::min(size, text_.size() - at_);
    std::memcpy(buffer, text_.data() + at_, n);
    at_ += n;
    return {n, Error()};
  }

 private:
  const std::string& text_;
  size_t at_ = 0;
};

// Writing one file: the comparison in place, then, only when the content differs, the
// temporary file.
class fileWriter {
 public:
  // How far the writer goes: plan (change nothing), write (publish at once), or stage (stop
  // before the rename, into staged), its effects on an unchanged file now or deferred.
  enum class Reach { Plan, Write, Stage, StageDeferred };

  fileWriter(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
             const FileModePolicy& policy, Reach reach, StagedFile* staged = nullptr)
      : dirfd_(dirfd),
        target_(JoinPath(dirPath, name)),
        name_(name),
        reader_(reader),
        policy_(policy),
        planOnly_(reach == Reach::Plan),
        deferEffects_(reach == Reach::StageDeferred),
        staged_(staged) {
    source_ = dynamic_cast<corebottom::SourceFile*>(reader);
  }

  WriteResult Run() {
    if (Error bad = CheckEntryName(name_)) return Failed(bad);
    hasExisting_ = ::fstatat(dirfd_, name_.c_str(), &existing_, AT_SYMLINK_NOFOLLOW) == 0;
    if (!hasExisting_ && errno != ENOENT) return FailedBecause(SystemError(errno));
    if (hasExisting_ && S_ISDIR(existing_.st_mode))
      return Failed(utils::Errorf("local: cannot write %s: a directory is in the way", {target_}));
    if (source_ != nullptr && S_ISREG(source_->SourceStatus().st_mode)) return RunFromSource();
    if (hasExisting_ && S_ISREG(existing_.st_mode)) OpenExisting();
    if (existingFd_.Get() >= 0) {
      auto [same, err] = CompareInPlace();
      if (err) return Failed(err);
      if (same) return Unchanged();
    }
    if (planOnly_) return Planned();
    OwnedFd temp;
    if (Error err = CreateTemporary(temp)) return Failed(err);
    if (matched_ > 0 && !CopyPrefix(existingFd_.Get(), temp.Get(), matched_)) return Abandon(temp, SystemError(errno));
    if (pending_ > 0 && !WriteAll(temp.Get(), SourceBuffer(), pending_)) return Abandon(temp, SystemError(errno));
    if (Error err = CopyRest(temp.Get())) return Abandon(temp, err.Text());
    return FinishTemporary(temp);
  }

 private:
  // The file in place, for comparing it and for its attributes. Never through a link, never
  // blocking; should the entry be swapped meanwhile, what is there is compared (a directory or
  // a pipe cannot read the same) and then replaced. Reading it must not even change its access
  // time (O_NOATIME, where this user may). It stays closed when it cannot be opened.
  void OpenExisting() {
    if (existingFd_.Get() >= 0) return;
    const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    existingFd_.Reset(::openat(dirfd_, name_.c_str(), flags | O_NOATIME));
    if (existingFd_.Get() < 0 && errno == EPERM) existingFd_.Reset(::openat(dirfd_, name_.c_str(), flags));
  }

  // A regular source file: read by pread at explicit offsets, in windows, so that a file cut
  // short meanwhile can never fault and memory stays bounded; its holes are kept; and it is read
  // as one version: a file whose status moved between the start and the end of the reading (or
  // that ended early) is read again, kReadAttempts times in all, then left out.
  WriteResult RunFromSource() {
    const int src = source_->Descriptor();
    const bool replacesFile = hasExisting_ && S_ISREG(existing_.st_mode);
    for (int attempt = 0; attempt < kReadAttempts; attempt++) {
      struct stat before {};
      if (::fstat(src, &before) != 0) return FailedReading(errno);
      const off_t size = before.st_size;
      const bool sparse = MayHaveHoles(before);
      bytes_ = static_cast<size_t>(size);
      short_ = false;
      if (replacesFile && size == existing_.st_size) OpenExisting();
      if (replacesFile && size == existing_.st_size && existingFd_.Get() >= 0) {
        auto [same, failure] = CompareStretches(src, size, sparse, existingFd_.Get(), MayHaveHoles(existing_));
        if (failure != 0) return FailedReading(failure);
        if (auto hook = SourceReadHook().load()) hook(src, attempt);
        if (same && Unmoved(src, before)) return Unchanged();
        if (same) continue;  // what was compared may be a mix of versions
      }
      if (planOnly_) {
        if (!Unmoved(src, before)) continue;
        return Planned();
      }
      OwnedFd temp;
      if (Error err = CreateTemporary(temp)) return Failed(err);
      if (Error err = CopyStretches(src, temp.Get(), size, sparse)) return Abandon(temp, err.Text());
      if (auto hook = SourceReadHook().load()) hook(src, attempt);
      if (short_ || !Unmoved(src, before)) {
        Abandon(temp, "");
        continue;
      }
      // A write stamps the change time when it begins (and from the clock's coarse ticks, so
      // that a write within the tick of the one before leaves it as it was): a write that began
      // before the status was taken, or just after, may have been landing while the file was
      // read, unseen. For a file changed lately, a second reading must find what the first one
      // wrote.
      if (ChangedLately(before)) {
        // Asking where the holes are waits for a write in progress (file systems take the
        // file's lock for both), so the second reading sees it whole.
        ::lseek(src, 0, SEEK_HOLE);
        auto [same, failure] = CompareStretches(src, size, sparse, temp.Get(), sparse);
        if (failure != 0) return Abandon(temp, utils::Sprintf("read %s: %s", {source_->SourcePath(), SystemError(failure)}));
        if (!same || !Unmoved(src, before)) {
          Abandon(temp, "");
          continue;
        }
      }
      return FinishTemporary(temp);
    }
    WriteResult result;
    result.changedWhileRead = true;
    return result;
  }

  // Whether the source was changed in the last seconds before its status was taken.
  static bool ChangedLately(const struct stat& before) {
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
    return now.tv_sec - before.st_ctim.tv_sec < kLately;
  }

  // Whether the source still is the version whose status was taken before reading it.
  bool Unmoved(int src, const struct stat& before) const {
    struct stat after {};
    return ::fstat(src, &after) == 0 && SameVersion(before, after);
  }

  WriteResult FailedReading(int failure) {
    return FailedBecause(utils::Sprintf("read %s: %s", {source_->SourcePath(), SystemError(failure)}));
  }

  // Compares size bytes of the source with the file open at old (of that size), window by
  // window, skipping the stretches that are holes in both (each asked where it has holes when
  // its flag is set). Answers whether they are the same, and the errno of a failure to read the
  // source (0: none). A source that ends early differs.
  std::pair<bool, int> CompareStretches(int src, off_t size, bool sparse, int old, bool oldSparse) {
    for (off_t at = 0; at < size;) {
      const stretch mine = StretchAt(src, at, size, sparse);
      const stretch theirs = StretchAt(old, at, size, oldSparse);
      const off_t end = std::max(std::min(mine.end, theirs.end), at + 1);
      if (!(mine.hole && theirs.hole)) {
        for (off_t from = at; from < end;) {
          const size_t want = static_cast<size_t>(std::min<off_t>(kChunk, end - from));
          ssize_t n = PreadFull(src, SourceBuffer(), want, from);
          if (n < 0) return {false, errno};
          ssize_t m = PreadFull(old, ExistingBuffer(), want, from);
          if (n != static_cast<ssize_t>(want) || m != n || std::memcmp(SourceBuffer(), ExistingBuffer(), want) != 0)
            return {false, 0};
          from += n;
        }
      }
      at = end;
    }
    return {true, 0};
  }

  // Writes size bytes of the source to the new file at fd: its data stretches copied, its holes
  // left as holes (the file is cut to size at the end). Sets short_ when the source ended early.
  Error CopyStretches(int src, int fd, off_t size, bool sparse) {
    for (off_t at = 0; at < size && !short_;) {
      const stretch next = StretchAt(src, at, size, sparse);
      const off_t end = std::max(next.end, at + 1);
      if (!next.hole) {
        if (Error err = CopyData(src, fd, at, end)) return err;
      }
      at = end;
    }
    if (sparse && !short_ && ::ftruncate(fd, size) != 0) return Error::New(SystemError(errno));
    return Error();
  }

  // Copies the bytes from..to of the source to the same place in fd: in the kernel where it can
  // (copy_file_range), else by windows of pread and pwrite.
  Error CopyData(int src, int fd, off_t from, off_t to) {
    loff_t in = from, out = from;
    while (in < to && copyRange_) {
      ssize_t n = ::copy_file_range(src, &in, fd, &out, static_cast<size_t>(to - in), 0);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 && in == from && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
        copyRange_ = false;  // not between these files: by hand below
        break;
      }
      if (n < 0) return Error::New(SystemError(errno));
      if (n == 0) {
        short_ = true;
        return Error();
      }
    }
    for (off_t at = in; at < to;) {
      const size_t want = static_cast<size_t>(std::min<off_t>(kChunk, to - at));
      ssize_t n = PreadFull(src, SourceBuffer(), want, at);
      if (n < 0) return Error::New(utils::Sprintf("read %s: %s", {source_->SourcePath(), SystemError(errno)}));
      if (n > 0 && !PwriteAll(fd, SourceBuffer(), static_cast<size_t>(n), at)) return Error::New(SystemError(errno));
      if (n < static_cast<ssize_t>(want)) {
        short_ = true;
        return Error();
      }
      at += n;
    }
    return Error();
  }

  // Reads the source (any reader) against the existing file. On a difference, pending_ holds
  // the source bytes read but not yet matched, and matched_ how many bytes before them were
  // the same.
  std::pair<bool, Error> CompareInPlace() {
    char* src = SourceBuffer();
    char* old = ExistingBuffer();
    for (;;) {
      auto [n, err] = ReadFull(reader_, src, kChunk);
      if (err) return {false, utils::Errorf("local: cannot write %s: %s", {target_, err.Text()})};
      bytes_ += n;
      ssize_t m = ReadFull(existingFd_.Get(), old, n == 0 ? 1 : n);
      if (m < 0) {  // unreadable: replace it
        pending_ = n;
        return {false, Error()};
      }
      if (n == 0) return {m == 0, Error()};
      if (static_cast<size_t>(m) != n || std::memcmp(src, old, n) != 0) {
        pending_ = n;
        return {false, Error()};
      }
      matched_ += n;
    }
  }

  // What a plan says of a file that would be written.
  WriteResult Planned() const {
    WriteResult result;
    result.written = true;
    result.bytes = bytes_;
    return result;
  }

  WriteResult Unchanged() {
    WriteResult result;
    result.bytes = bytes_;
    result.modeSet = policy_.fixed && (existing_.st_mode & 07777) != policy_.mode;
    result.ownerSet = (policy_.uid && *policy_.uid != existing_.st_uid) || (policy_.gid && *policy_.gid != existing_.st_gid);
    if (result.modeSet || result.ownerSet) {
      if (planOnly_) return result;
      result.unchangedFd = std::move(existingFd_);
      if (deferEffects_) return result;
      if (Error err = SetUnchangedAttributes(result, target_, policy_)) return Failed(err);
    }
    return result;
  }

  // Creates the temporary file, mode 0600, in temp (its name in temp_).
  Error CreateTemporary(OwnedFd& temp) {
    for (int attempt = 0; attempt < 100 && temp.Get() < 0; attempt++) {
      temp_ = NewTemporaryName();
      temp.Reset(::openat(dirfd_, temp_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (temp.Get() < 0 && errno != EEXIST) return FailedBecause(SystemError(errno)).error;
    }
    if (temp.Get() < 0) return FailedBecause(SystemError(EEXIST)).error;
    return Error();
  }

  // Closes and removes the temporary file; the failure why.
  WriteResult Abandon(OwnedFd& temp, const std::string& why) {
    temp.Reset();
    ::unlinkat(dirfd_, temp_.c_str(), 0);
    return FailedBecause(why);
  }

  // The temporary file holds the content: its bits and owner are chosen, then it is staged, or
  // made durable and published.
  WriteResult FinishTemporary(OwnedFd& temp) {
    StagedFile file;
    file.dirfd = dirfd_;
    file.path = target_;
    file.temp = temp_;
    file.name = name_;
    file.bytes = bytes_;
    if (Error err = ChooseModeAndOwner(temp.Get(), file)) return Abandon(temp, err.Text());
    file.fd = std::move(temp);
    WriteResult result;
    result.written = true;
    result.bytes = bytes_;
    if (staged_ != nullptr) {
      *staged_ = std::move(file);
      return result;
    }
    // The content is made durable while the file is still private; then it gets its bits, and
    // a second (cheap) sync makes them durable before the rename publishes the file.
    if (Error err = SyncStaged(file)) return Failed(err);
    if (Error err = PublishStaged(file, true)) return Failed(err);
    return result;
  }

  // Everything the reader has not yielded yet, to the end of fd.
  Error CopyRest(int fd) {
    for (;;) {
      auto [n, err] = ReadFull(reader_, SourceBuffer(), kChunk);
      if (err) return err;
      if (n == 0) return Error();
      if (!WriteAll(fd, SourceBuffer(), n)) return Error::New(SystemError(errno));
      bytes_ += n;
    }
  }

  Error ChooseModeAndOwner(int fd, StagedFile& file) {
    struct stat made {};
    if (::fstat(fd, &made) != 0) return Error::New(SystemError(errno));
    file.device = made.st_dev;
    if (policy_.fixed) {
      file.mode = policy_.mode;
    } else if (hasExisting_ && S_ISREG(existing_.st_mode)) {
      file.mode = existing_.st_mode & 07777;
      file.chown = made.st_uid != existing_.st_uid || made.st_gid != existing_.st_gid;
      file.uid = existing_.st_uid;
      file.gid = existing_.st_gid;
    } else if (source_ != nullptr && S_ISREG(source_->SourceStatus().st_mode)) {
      file.mode = source_->SourceStatus().st_mode & 0777 & ~ProcessUmask();
    } else {
      file.mode = 0666 & ~ProcessUmask();
    }
    if (policy_.uid || policy_.gid) {
      const bool replaces = hasExisting_ && S_ISREG(existing_.st_mode);
      file.uid = policy_.uid.value_or(replaces ? existing_.st_uid : made.st_uid);
      file.gid = policy_.gid.value_or(replaces ? existing_.st_gid : made.st_gid);
      file.chown = file.uid != made.st_uid || file.gid != made.st_gid;
      file.chownRequired = file.chown;
    }
    if (hasExisting_ && S_ISREG(existing_.st_mode)) return ReadAttributesOfExisting(file);
    return Error();
  }

  // The ACL and attributes the replacement keeps, from the file it replaces: by its descriptor,
  // or by its name (never through a link) when this user cannot open it.
  Error ReadAttributesOfExisting(StagedFile& file) {
    OpenExisting();
    const std::string byName =
        existingFd_.Get() >= 0 ? "" : utils::Sprintf("/proc/self/fd/%d/%s", {int64_t{dirfd_}, name_});
    std::string failedName;
    if (!ReadKeptAttributes(existingFd_.Get(), byName, file.attributes, failedName)) {
      if (failedName.empty()) return utils::Errorf("cannot read the extended attributes of the file it replaces: %s", {SystemError(errno)});
      return utils::Errorf("cannot read the extended attribute %s of the file it replaces: %s", {failedName, SystemError(errno)});
    }
    file.keepAttributes = true;
    return Error();
  }

  WriteResult FailedBecause(const std::string& why) {
    return Failed(utils::Errorf("local: cannot write %s: %s", {target_, why}));
  }
  WriteResult Failed(Error error) {
    WriteResult result;
    result.bytes = bytes_;
    result.error = error;
    return result;
  }

  const int dirfd_;
  const std::string target_;
  const std::string& name_;
  corebottom::Reader* const reader_;
  const FileModePolicy policy_;
  const bool planOnly_;
  const bool deferEffects_;
  StagedFile* const staged_;
  corebottom::SourceFile* source_ = nullptr;
  struct stat existing_ {};
  bool hasExisting_ = false;
  OwnedFd existingFd_;
  size_t bytes_ = 0;
  size_t matched_ = 0;
  size_t pending_ = 0;
  bool short_ = false;     // the source ended before its size: it changed
  bool copyRange_ = true;  // copy_file_range works between these files
  std::string temp_;
};

}  // namespace

WriteResult WriteFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                        const FileModePolicy& policy) {
  return fileWriter(dirfd, dirPath, name, reader, policy, fileWriter::Reach::Write).Run();
}

WriteResult PlanFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                       const FileModePolicy& policy) {
  return fileWriter(dirfd, dirPath, name, reader, policy, fileWriter::Reach::Plan).Run();
}

WriteResult StageFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                        const FileModePolicy& policy, StagedFile* staged, StageEffects effects) {
  const auto reach = effects == StageEffects::Deferred ? fileWriter::Reach::StageDeferred : fileWriter::Reach::Stage;
  return fileWriter(dirfd, dirPath, name, reader, policy, reach, staged).Run();
}

Error SetUnchangedMode(WriteResult& result, const std::string& path, mode_t mode) {
  OwnedFd fd(std::move(result.unchangedFd));
  if (::fchmod(fd.Get(), mode) != 0)
    return utils::Errorf("local: cannot change the mode of %s: %s", {path, SystemError(errno)});
  utils::Logf("local: set the mode of %s to %s", {path, Octal(mode)});
  return Error();
}

Error SetUnchangedAttributes(WriteResult& result, const std::string& path, const FileModePolicy& policy) {
  OwnedFd fd(std::move(result.unchangedFd));
  struct stat st {};
  if (::fstat(fd.Get(), &st) != 0) return utils::Errorf("local: cannot examine %s: %s", {path, SystemError(errno)});
  const bool owner = policy.uid && *policy.uid != st.st_uid, group = policy.gid && *policy.gid != st.st_gid;
  if (owner || group) {
    if (::fchown(fd.Get(), owner ? *policy.uid : static_cast<uid_t>(-1), group ? *policy.gid : static_cast<gid_t>(-1)) != 0)
      return utils::Errorf("local: cannot change the owner of %s: %s", {path, SystemError(errno)});
    if (owner) utils::Logf("local: set the owner of %s to %s", {path, policy.ownerName});
    if (group) utils::Logf("local: set the group of %s to %s", {path, policy.groupName});
    if (::fstat(fd.Get(), &st) != 0) return utils::Errorf("local: cannot examine %s: %s", {path, SystemError(errno)});
  }
  if (policy.fixed && (st.st_mode & 07777) != policy.mode) {
    result.unchangedFd = std::move(fd);
    return SetUnchangedMode(result, path, policy.mode);
  }
  return Error();
}

void PrepareWriterThreads() { ProcessUmask(); }

void SetSourceReadHookForTesting(void (*hook)(int fd, int attempt)) { SourceReadHook() = hook; }

WriteResult WriteTextAt(int dirfd, const std::string& dirPath, const std::string& name, const std::string& text) {
  textReader reader(text);
  return WriteFileAt(dirfd, dirPath, name, &reader);
}

WriteResult StageTextAt(int dirfd, const std::string& dirPath, const std::string& name, const std::string& text,
                        const FileModePolicy& policy, StagedFile* staged, StageEffects effects) {
  textReader reader(text);
  return StageFileAt(dirfd, dirPath, name, &reader, policy, staged, effects);
}

WriteResult WriteAtomically(const std::string& dir, const std::string& name, corebottom::Reader* reader) {
  OwnedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) {
    WriteResult result;
    result.error = utils::Errorf("local: cannot write %s: %s", {JoinPath(dir, name), SystemError(errno)});
    return result;
  }
  WriteResult result = WriteFileAt(fd.Get(), dir, name, reader);
  if (!result.error && result.written) {
    if (Error err = SyncDirectory(fd.Get(), dir)) result.error = err;
  }
  return result;
}

WriteResult WriteTextAtomically(const std::string& dir, const std::string& name, const std::string& text) {
  textReader reader(text);
  return WriteAtomically(dir, name, &reader);
}

}  // namespace local
