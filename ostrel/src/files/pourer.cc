#include "files/pourer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "morvel/utils/files.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/record.h"

namespace files {

using driverbottom::Error;

namespace {

std::string SystemError(const char* operation, const std::string& path, int error) {
  return utils::Sprintf("%s %s: %s", {operation, path, std::string(std::strerror(error))});
}

// The reader handed to a destination: reads the open file until the pourer closes it, and
// tells what it knows about the file.
class fileReader : public corebottom::Reader, public corebottom::SourceFile, public corebottom::SourceTrouble {
 public:
  fileReader(int fd, std::string path, const struct stat& status)
      : fd_(fd), path_(std::move(path)), status_(status) {}

  std::pair<size_t, Error> Read(char* buffer, size_t size) override {
    if (fd_ < 0) return {0, Error::New(utils::Sprintf("read %s: file already closed", {path_}))};
    for (;;) {
      ssize_t got = ::read(fd_, buffer, size);
      if (got >= 0) return {static_cast<size_t>(got), Error()};
      if (errno != EINTR) return {0, Error::New(SystemError("read", path_, errno))};
    }
  }

  const std::string& SourcePath() const override { return path_; }
  const struct stat& SourceStatus() const override { return status_; }
  int Descriptor() const override { return fd_; }
  void ChangedWhileRead() override;

  void Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

 private:
  int fd_;
  std::string path_;
  struct stat status_;
};

size_t missedFiles = 0;
size_t changedFiles = 0;

void fileReader::ChangedWhileRead() {
  utils::Logf("could not copy %s: it changed while it was read\n", {path_});
  changedFiles++;
}

struct entry {
  std::string name;
  bool isDirectory;  // by the entry's own type: a link to a directory is not one
};

// The entries of the directory at path without "." and "..", in ascending byte order of their
// names; the directory is closed again before the answer is used.
std::vector<entry> ListDirectory(const std::string& path) {
  DIR* dir = ::opendir(path.c_str());
  if (dir == nullptr) utils::Stop(SystemError("open", path, errno));
  std::vector<entry> entries;
  errno = 0;
  while (struct dirent* found = ::readdir(dir)) {
    std::string name = found->d_name;
    if (name == "." || name == "..") continue;
    bool isDirectory = found->d_type == DT_DIR;
    if (found->d_type == DT_UNKNOWN) {
      struct stat status;
      isDirectory =
          ::fstatat(::dirfd(dir), found->d_name, &status, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(status.st_mode);
    }
    entries.push_back({std::move(name), isDirectory});
    errno = 0;
  }
  const int failure = errno;
  ::closedir(dir);
  if (failure != 0) utils::Stop(SystemError("readdirent", path, failure));
  // std::string compares its characters as unsigned bytes.
  std::sort(entries.begin(), entries.end(), [](const entry& a, const entry& b) { return a.name < b.name; });
  return entries;
}

// Pours the file at path (joined from the pourer's Path and name) into dest under name.
void PourOne(const std::string& path, const std::string& name, corebottom::FileDest* dest) {
  // Opened without blocking, so that a named pipe cannot hang the walk (the flag has no effect
  // on a regular file).
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  struct stat status {};
  if (fd >= 0 && ::fstat(fd, &status) != 0) {
    int failure = errno;
    ::close(fd);
    fd = -1;
    errno = failure;
  }
  if (fd < 0) {
    int failure = errno;
    struct stat link {};
    if ((failure == ENOENT || failure == ELOOP) && ::lstat(path.c_str(), &link) == 0 && S_ISLNK(link.st_mode)) {
      // A symbolic link to nothing: skipped on purpose.
      utils::Logf("could not open %s\n", {path});
    } else if (failure == ENXIO && ::stat(path.c_str(), &link) == 0 && S_ISSOCK(link.st_mode)) {
      utils::Logf("could not open %s: a socket is not a file (skipped)\n", {path});
    } else {
      utils::Logf("could not open %s: %s\n", {path, std::string(std::strerror(failure))});
      missedFiles++;
    }
    if (auto* unpoured = dynamic_cast<corebottom::UnpouredDest*>(dest)) unpoured->Unpoured(name);
    return;
  }
  auto* reader = driverbottom::New<fileReader>(fd, path, status);
  dest->PourInto(name, reader);
  reader->Close();
  corebottom::RecordFilePoured(static_cast<int64_t>(status.st_size));
}

}  // namespace

PourerResult NewDirectoryPourer(const std::string& path) {
  if (path.empty() || path[0] != '/') return {nullptr, Error::New("not an absolute path")};
  struct stat status;
  if (::stat(path.c_str(), &status) != 0) return {nullptr, Error::New(SystemError("stat", path, errno))};
  if (!S_ISDIR(status.st_mode)) return {nullptr, utils::Errorf("%s not a directory", {path})};
  return {driverbottom::New<DirectoryPourer>(path), Error()};
}

PourerResult DirectoryPourer::Relative(const std::string& name) {
  return NewDirectoryPourer(utils::JoinPath(Path, name));
}

void DirectoryPourer::PourAll(corebottom::FileDest* dest) {
  struct frame {
    DirectoryPourer* pourer;
    corebottom::FileDest* dest;
    std::vector<entry> entries;
    size_t next;
  };
  std::vector<frame> stack;
  stack.push_back({this, dest, ListDirectory(Path), 0});
  while (!stack.empty()) {
    frame& top = stack.back();
    if (top.next == top.entries.size()) {
      corebottom::FileDest* done = top.dest;
      stack.pop_back();
      if (auto* finished = dynamic_cast<corebottom::FinishedDest*>(done)) finished->Finished();
      continue;
    }
    const entry at = top.entries[top.next++];
    if (!at.isDirectory) {
      top.pourer->PourOut(at.name, top.dest);
      continue;
    }
    PourerResult sub = top.pourer->Relative(at.name);
    if (sub.error) utils::Stop(sub.error.Text());
    corebottom::RelativeResult nested = top.dest->Relative(at.name);
    if (nested.error) utils::Stop(nested.error.Text());
    if (nested.dest == nullptr) utils::Stopf("%T made no destination for %s", {top.dest, at.name});
    std::vector<entry> listed = ListDirectory(sub.pourer->Path);
    stack.push_back({sub.pourer, nested.dest, std::move(listed), 0});
  }
}

void DirectoryPourer::PourOut(const std::string& name, corebottom::FileDest* dest) {
  PourOne(utils::JoinPath(Path, name), name, dest);
}

size_t MissedFiles() { return missedFiles; }

size_t ChangedFiles() { return changedFiles; }

}  // namespace files
