#include "fsutil.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <vector>

#include "morvel/utils/format.h"
#include "morvel/utils/log.h"

namespace local {

using driverbottom::Error;

std::string SystemError(int err) { return std::strerror(err); }

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

const char* NotRegular(mode_t mode) {
  if (S_ISDIR(mode)) return "a symbolic link to a directory";
  if (S_ISCHR(mode)) return "a character device";
  if (S_ISBLK(mode)) return "a block device";
  if (S_ISFIFO(mode)) return "a named pipe";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

std::string CleanAbsolute(const std::string& path) {
  if (path.empty() || path[0] != '/') return "";
  std::string clean = std::filesystem::path(path).lexically_normal().string();
  while (clean.size() > 1 && clean.back() == '/') clean.pop_back();
  return clean;
}

Error CheckEntryName(const std::string& name) {
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos ||
      name.find('\0') != std::string::npos)
    return utils::Errorf("local: refusing the file name \"%s\"", {name});
  return Error();
}

namespace {

std::string Join(const std::string& dir, const std::string& name) { return dir == "/" ? "/" + name : dir + "/" + name; }

// ---- Temporary names ------------------------------------------------------------------------

constexpr char kTempPrefix[] = ".morvel-";
constexpr char kTempSuffix[] = ".tmp";
constexpr size_t kTempRandom = 12;
constexpr size_t kTempLength = sizeof kTempPrefix - 1 + kTempRandom + sizeof kTempSuffix - 1;
constexpr char kTempAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";

std::string NewTemporaryName() {
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = kTempPrefix;
  for (size_t i = 0; i < kTempRandom; i++) name += kTempAlphabet[random() % (sizeof kTempAlphabet - 1)];
  return name + kTempSuffix;
}

bool AllOf(const std::string& text, size_t from, size_t count, bool (*pred)(char)) {
  for (size_t i = from; i < from + count; i++)
    if (!pred(text[i])) return false;
  return true;
}

bool LowerOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }
bool Alphanumeric(char c) { return LowerOrDigit(c) || (c >= 'A' && c <= 'Z'); }

// ---- Reading --------------------------------------------------------------------------------

constexpr size_t kChunk = 1 << 18;
constexpr size_t kMapAtLeast = 1 << 20;  // files this large are compared mapped into memory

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

// A descriptor closed when it goes out of scope.
class ownedFd {
 public:
  explicit ownedFd(int fd = -1) : fd_(fd) {}
  ownedFd(const ownedFd&) = delete;
  ownedFd& operator=(const ownedFd&) = delete;
  ~ownedFd() { Reset(); }
  int get() const { return fd_; }
  void Reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }
  int Release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_;
};

// Writing one file: the comparison in place, then, only when the content differs, the
// temporary file.
class fileWriter {
 public:
  fileWriter(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
             const FileModePolicy& policy, bool planOnly, StagedFile* staged, bool deferEffects = false)
      : dirfd_(dirfd),
        target_(Join(dirPath, name)),
        name_(name),
        reader_(reader),
        policy_(policy),
        planOnly_(planOnly),
        deferEffects_(deferEffects),
        staged_(staged) {
    source_ = dynamic_cast<corebottom::SourceFile*>(reader);
  }

  WriteResult Run() {
    if (Error bad = CheckEntryName(name_)) return Failed(bad);
    hasExisting_ = ::fstatat(dirfd_, name_.c_str(), &existing_, AT_SYMLINK_NOFOLLOW) == 0;
    if (!hasExisting_ && errno != ENOENT) return FailedBecause(SystemError(errno));
    if (hasExisting_ && S_ISDIR(existing_.st_mode))
      return Failed(utils::Errorf("local: cannot write %s: a directory is in the way", {target_}));
    if (hasExisting_ && S_ISREG(existing_.st_mode) && SizeMayMatch()) {
      // Never through a link, never blocking; should the entry be swapped meanwhile, what is
      // there is compared (a directory or a pipe cannot read the same) and then replaced.
      // Reading it must not even change its access time (O_NOATIME, where this user may).
      const int flags = O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
      existingFd_.Reset(::openat(dirfd_, name_.c_str(), flags | O_NOATIME));
      if (existingFd_.get() < 0 && errno == EPERM) existingFd_.Reset(::openat(dirfd_, name_.c_str(), flags));
    }
    if (existingFd_.get() >= 0) {
      auto [same, err] = CompareInPlace();
      if (err) return Failed(err);
      if (same) return Unchanged();
    }
    if (planOnly_) {
      WriteResult result;
      result.written = true;
      result.bytes = source_ != nullptr && S_ISREG(source_->SourceStatus().st_mode)
                         ? static_cast<size_t>(source_->SourceStatus().st_size)
                         : bytes_;
      return result;
    }
    return WriteTemporaryAndRename();
  }

 private:
  bool SizeMayMatch() const {
    return source_ == nullptr || !S_ISREG(source_->SourceStatus().st_mode) ||
           source_->SourceStatus().st_size == existing_.st_size;
  }

  // Reads the source against the existing file. On a difference, pending_ holds the source
  // bytes read but not yet matched, and matched_ how many bytes before them were the same.
  std::pair<bool, Error> CompareInPlace() {
    char* src = SourceBuffer();
    char* old = ExistingBuffer();
    if (source_ != nullptr && S_ISREG(source_->SourceStatus().st_mode)) {
      // Both are regular files of the same size: read exactly that much of each, without
      // probing for their ends (the source as it was when it was opened).
      const size_t size = static_cast<size_t>(existing_.st_size);
      if (size >= kMapAtLeast) {
        if (std::optional<bool> same = CompareMapped(size)) return {*same, Error()};
      }
      while (matched_ < size) {
        const size_t want = std::min(kChunk, size - matched_);
        auto [n, err] = ReadFull(reader_, src, want);
        if (err) return {false, utils::Errorf("local: cannot write %s: %s", {target_, err.Text()})};
        bytes_ += n;
        ssize_t m = ReadFull(existingFd_.get(), old, want);
        if (n != want || m != static_cast<ssize_t>(want) || std::memcmp(src, old, want) != 0) {
          pending_ = n;
          return {false, Error()};
        }
        matched_ += n;
      }
      return {true, Error()};
    }
    for (;;) {
      auto [n, err] = ReadFull(reader_, src, kChunk);
      if (err) return {false, utils::Errorf("local: cannot write %s: %s", {target_, err.Text()})};
      bytes_ += n;
      ssize_t m = ReadFull(existingFd_.get(), old, n == 0 ? 1 : n);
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

  // Compares size bytes of both files mapped into memory, which spares copying them; the
  // source's position does not move, so after a difference the copy starts from its beginning.
  // Answers nothing when they cannot be mapped.
  std::optional<bool> CompareMapped(size_t size) {
    void* src = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, source_->Descriptor(), 0);
    if (src == MAP_FAILED) return std::nullopt;
    void* old = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, existingFd_.get(), 0);
    if (old == MAP_FAILED) {
      ::munmap(src, size);
      return std::nullopt;
    }
    ::madvise(src, size, MADV_SEQUENTIAL);
    ::madvise(old, size, MADV_SEQUENTIAL);
    // A file cut short while mapped would fault: the sizes were checked just before, and a
    // destination file is only ever replaced by rename, never truncated, by this module.
    bool same = std::memcmp(src, old, size) == 0;
    ::munmap(src, size);
    ::munmap(old, size);
    if (same) bytes_ = size;
    return same;
  }

  WriteResult Unchanged() {
    WriteResult result;
    result.bytes = bytes_;
    if (policy_.fixed && (existing_.st_mode & 07777) != policy_.mode) {
      result.modeSet = true;
      if (planOnly_) return result;
      result.unchangedFd = existingFd_.Release();
      if (deferEffects_) return result;
      if (Error err = SetUnchangedMode(result, target_, policy_.mode)) return Failed(err);
    }
    return result;
  }

  WriteResult WriteTemporaryAndRename() {
    ownedFd temp;
    for (int attempt = 0; attempt < 100 && temp.get() < 0; attempt++) {
      temp_ = NewTemporaryName();
      temp.Reset(::openat(dirfd_, temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      if (temp.get() < 0 && errno != EEXIST) return FailedBecause(SystemError(errno));
    }
    if (temp.get() < 0) return FailedBecause(SystemError(EEXIST));
    auto fail = [&](const std::string& why) {
      temp.Reset();
      ::unlinkat(dirfd_, temp_.c_str(), 0);
      return FailedBecause(why);
    };
    if (matched_ > 0 && !CopyPrefix(existingFd_.get(), temp.get(), matched_)) return fail(SystemError(errno));
    if (pending_ > 0 && !WriteAll(temp.get(), SourceBuffer(), pending_)) return fail(SystemError(errno));
    if (Error err = CopyRest(temp.get())) return fail(err.Text());
    StagedFile file;
    file.dirfd = dirfd_;
    file.path = target_;
    file.temp = temp_;
    file.name = name_;
    file.bytes = bytes_;
    if (Error err = ChooseModeAndOwner(temp.get(), file)) return fail(err.Text());
    file.fd = temp.Release();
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

  // Everything of the source not read yet, to the end of fd. The source is read from the
  // position its reader reached (bytes_), never through the descriptor's own offset, which a
  // duplicate of the descriptor shares.
  Error CopyRest(int fd) {
    if (source_ != nullptr && S_ISREG(source_->SourceStatus().st_mode)) {
      const loff_t from = static_cast<loff_t>(bytes_);
      loff_t at = from;
      for (;;) {
        ssize_t n = ::copy_file_range(source_->Descriptor(), &at, fd, nullptr, 1 << 30, 0);
        if (n < 0 && errno == EINTR) continue;
        // Not supported between these files: read and write below, from where the reader is.
        if (n < 0 && at == from) break;
        if (n < 0) return Error::New(SystemError(errno));
        if (n == 0) return Error();
        bytes_ += static_cast<size_t>(n);
      }
    }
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
  ownedFd existingFd_;
  size_t bytes_ = 0;
  size_t matched_ = 0;
  size_t pending_ = 0;
  std::string temp_;
};

}  // namespace

SubdirResult OpenSubdirectory(int dirfd, const std::string& dirPath, const std::string& name, bool create) {
  SubdirResult result;
  if (Error bad = CheckEntryName(name)) {
    result.error = bad;
    return result;
  }
  const std::string path = Join(dirPath, name);
  for (int attempt = 0; attempt < 2; attempt++) {
    result.fd = ::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (result.fd >= 0) return result;
    int failure = errno;
    if (failure == ENOENT && create && !result.created) {
      if (::mkdirat(dirfd, name.c_str(), 0777) == 0) {
        result.created = true;
      } else if (errno != EEXIST) {  // another run made it meanwhile: open that one
        result.error = utils::Errorf("local: cannot create directory %s: %s", {path, SystemError(errno)});
        return result;
      }
      continue;
    }
    result.missing = failure == ENOENT;
    // A link gives ELOOP (or ENOTDIR); what is there now may differ when someone swaps it.
    struct stat st {};
    bool present = ::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
    if (failure == ELOOP || (failure == ENOTDIR && present && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)))) {
      result.error = utils::Errorf("local: %s is a symbolic link; refusing to follow it", {path});
    } else if (failure == ENOTDIR) {
      result.error = utils::Errorf("local: %s is in the way of a directory", {path});
    } else {
      result.error = utils::Errorf("local: cannot open directory %s: %s", {path, SystemError(failure)});
    }
    return result;
  }
  result.error = utils::Errorf("local: cannot open directory %s: %s", {path, SystemError(ENOENT)});
  return result;
}

WriteResult WriteFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                        const FileModePolicy& policy, bool planOnly) {
  return fileWriter(dirfd, dirPath, name, reader, policy, planOnly, nullptr).Run();
}

WriteResult StageFileAt(int dirfd, const std::string& dirPath, const std::string& name, corebottom::Reader* reader,
                        const FileModePolicy& policy, StagedFile* staged, bool deferEffects) {
  return fileWriter(dirfd, dirPath, name, reader, policy, false, staged, deferEffects).Run();
}

Error SetUnchangedMode(WriteResult& result, const std::string& path, mode_t mode) {
  ownedFd fd(result.unchangedFd);
  result.unchangedFd = -1;
  if (::fchmod(fd.get(), mode) != 0)
    return utils::Errorf("local: cannot change the mode of %s: %s", {path, SystemError(errno)});
  utils::Logf("local: set the mode of %s to %s", {path, Octal(mode)});
  return Error();
}

Error SyncStaged(StagedFile& file) {
  if (::fsync(file.fd) == 0) return Error();
  int failure = errno;
  DiscardStaged(file);
  return utils::Errorf("local: cannot write %s: %s", {file.path, SystemError(failure)});
}

void PrepareWriterThreads() { ProcessUmask(); }

Error PublishStaged(StagedFile& file, bool sync) {
  auto fail = [&](int failure) {
    DiscardStaged(file);
    return utils::Errorf("local: cannot write %s: %s", {file.path, SystemError(failure)});
  };
  if (file.chown && ::fchown(file.fd, file.uid, file.gid) != 0)
    utils::Logf("local: %s now belongs to this user: cannot keep its owner: %s", {file.path, SystemError(errno)});
  if (::fchmod(file.fd, file.mode) != 0) return fail(errno);
  if (sync && ::fsync(file.fd) != 0) return fail(errno);
  int fd = file.fd;
  file.fd = -1;
  if (::close(fd) != 0) return fail(errno);
  if (::renameat(file.dirfd, file.temp.c_str(), file.dirfd, file.name.c_str()) != 0) return fail(errno);
  return Error();
}

void DiscardStaged(StagedFile& file) {
  if (file.fd >= 0) ::close(file.fd);
  file.fd = -1;
  ::unlinkat(file.dirfd, file.temp.c_str(), 0);
}

WriteResult WriteTextAt(int dirfd, const std::string& dirPath, const std::string& name, const std::string& text) {
  textReader reader(text);
  return WriteFileAt(dirfd, dirPath, name, &reader);
}

WriteResult WriteAtomically(const std::string& dir, const std::string& name, corebottom::Reader* reader) {
  ownedFd fd(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    WriteResult result;
    result.error = utils::Errorf("local: cannot write %s: %s", {Join(dir, name), SystemError(errno)});
    return result;
  }
  WriteResult result = WriteFileAt(fd.get(), dir, name, reader);
  if (!result.error && result.written) {
    if (Error err = SyncDirectory(fd.get(), dir)) result.error = err;
  }
  return result;
}

WriteResult WriteTextAtomically(const std::string& dir, const std::string& name, const std::string& text) {
  textReader reader(text);
  return WriteAtomically(dir, name, &reader);
}

const char kTemporaryNameSkipped[] = "a name this module keeps for its temporary files";

bool IsTemporaryName(const std::string& name) {
  const size_t prefix = sizeof kTempPrefix - 1;
  if (name.size() == kTempLength && name.compare(0, prefix, kTempPrefix) == 0 &&
      name.compare(prefix + kTempRandom, std::string::npos, kTempSuffix) == 0 &&
      AllOf(name, prefix, kTempRandom, LowerOrDigit))
    return true;
  // Earlier versions: "." NAME ".morvel-" and six letters or digits.
  const size_t legacy = 8 + 6;
  return name.size() > legacy + 1 && name[0] == '.' && name.compare(name.size() - legacy, 8, ".morvel-") == 0 &&
         AllOf(name, name.size() - 6, 6, Alphanumeric);
}

namespace {

// The names in the directory open at fd, "." and ".." left out; errno set on failure.
bool ListNames(int fd, std::vector<std::string>& names) {
  int copy = ::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (copy < 0) return false;
  DIR* dir = ::fdopendir(copy);
  if (dir == nullptr) {
    ::close(copy);
    return false;
  }
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    errno = 0;
  }
  int failure = errno;
  ::closedir(dir);
  errno = failure;
  return failure == 0;
}

}  // namespace

std::vector<std::string> FindLeftovers(int dirfd) {
  std::vector<std::string> names, found;
  if (!ListNames(dirfd, names)) return found;
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) continue;
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode) &&
        st.st_uid == ::geteuid() && st.st_nlink == 1)
      found.push_back(name);
  }
  return found;
}

int RemoveLeftovers(int dirfd, const std::string& dirPath) {
  int removed = 0;
  for (const std::string& name : FindLeftovers(dirfd)) {
    if (::unlinkat(dirfd, name.c_str(), 0) == 0) {
      utils::Logf("local: removed %s, left behind by an interrupted run", {Join(dirPath, name)});
      removed++;
    } else if (errno != ENOENT) {  // an append-only directory, say: told, never silently kept
      utils::Logf("local: cannot remove %s, left behind by an interrupted run: %s",
                  {Join(dirPath, name), SystemError(errno)});
    }
  }
  return removed;
}

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000  // Linux 5.8; older C libraries lack the name
#endif

bool IsMountPointAt(int dirfd, const std::string& name) {
  struct stat parent {};
  struct stat entry {};
  if (::fstat(dirfd, &parent) != 0 || ::fstatat(dirfd, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) return false;
  if (entry.st_dev != parent.st_dev) return true;
  struct statx attributes {};
  if (::statx(dirfd, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_TYPE, &attributes) == 0 &&
      (attributes.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) != 0)
    return (attributes.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  int at = MountIdAt(dirfd, name), here = MountIdAt(dirfd, ".");
  return at >= 0 && here >= 0 && at != here;
}

bool IsMountPoint(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return false;
  ownedFd parent(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return parent.get() >= 0 && IsMountPointAt(parent.get(), path.substr(slash + 1));
}

int MountIdAt(int dirfd, const std::string& name) {
  // The handle itself is not wanted, only the mount id that comes with it.
  alignas(struct file_handle) unsigned char buffer[sizeof(struct file_handle) + 128] = {};
  auto* handle = reinterpret_cast<struct file_handle*>(buffer);
  handle->handle_bytes = 128;
  int mount = -1;
  if (::name_to_handle_at(dirfd, name.c_str(), handle, &mount, 0) != 0 && errno != EOVERFLOW) return -1;
  return mount;
}

void LogKeptMountPoint(const std::string& path) {
  utils::Logf("local: kept %s: another file system is mounted there", {path});
}

Error RemoveTreeAt(int dirfd, const std::string& dirPath, const std::string& name, bool* kept) {
  const std::string path = Join(dirPath, name);
  auto failed = [&](const std::string& what, int err) {
    return utils::Errorf("local: cannot remove %s: %s", {what, SystemError(err)});
  };
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Error() : failed(path, errno);
  if (IsMountPointAt(dirfd, name)) {
    LogKeptMountPoint(path);
    if (kept != nullptr) *kept = true;
    return Error();
  }
  if (!S_ISDIR(st.st_mode)) {
    if (::unlinkat(dirfd, name.c_str(), 0) != 0 && errno != ENOENT) return failed(path, errno);
    return Error();
  }
  ownedFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.get() < 0) return failed(path, errno);
  std::vector<std::string> names;
  if (!ListNames(fd.get(), names)) return failed(path, errno);
  bool keptBelow = false;
  for (const std::string& entry : names)
    if (Error err = RemoveTreeAt(fd.get(), path, entry, &keptBelow)) return err;
  fd.Reset();
  if (keptBelow) {
    if (kept != nullptr) *kept = true;
    return Error();
  }
  if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return failed(path, errno);
  return Error();
}

Error RemoveTree(const std::string& path, bool* kept) {
  std::filesystem::path p(path);
  std::string parent = p.parent_path().string();
  std::string name = p.filename().string();
  ownedFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) {
    if (errno == ENOENT) return Error();
    return utils::Errorf("local: cannot remove %s: %s", {path, SystemError(errno)});
  }
  return RemoveTreeAt(fd.get(), parent, name, kept);
}

Error SyncDirectory(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return utils::Errorf("local: cannot sync the directory %s: %s", {path, SystemError(errno)});
  return Error();
}

}  // namespace local
