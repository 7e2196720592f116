/*
 * Opens, creates, lists and syncs directories through descriptors already held open, so a path is
 * used only in messages. No state is shared between calls: OpenSubdirectory hands its caller a new
 * descriptor, while ListNames and SyncDirectory leave the one they are given open.
 */
#include "fs/directories.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "fs/error_text.h"
#include "fs/paths.h"
#include "morvel/utils/format.h"

namespace local {

using driverbottom::Error;

// Tries to open at most twice: for a missing directory the first round gets ENOENT and creates it,
// and the second opens it.
SubdirResult OpenSubdirectory(int dirfd, const std::string& dirPath, const std::string& name, bool create) {
  SubdirResult result;
  if (Error bad = CheckEntryName(name)) {
    result.error = bad;
    return result;
  }
  const std::string path = JoinPath(dirPath, name);
  for (int attempt = 0; attempt < 2; attempt++) {
    result.fd.Reset(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (result.fd.Valid()) return result;
    // Kept because fstatat below may overwrite errno.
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
    // ENOTDIR with a directory there now means the entry changed between the two calls; it is
    // refused like a link.
    if (failure == ELOOP || (failure == ENOTDIR && present && (S_ISLNK(st.st_mode) || S_ISDIR(st.st_mode)))) {
      result.error = utils::Errorf("local: %s is a symbolic link; refusing to follow it", {path});
    } else if (failure == ENOTDIR) {
      result.error = utils::Errorf("local: %s is in the way of a directory", {path});
    } else {
      result.error = utils::Errorf("local: cannot open directory %s: %s", {path, SystemError(failure)});
    }
    return result;
  }
  // Reached when the entry was missing in both rounds although mkdirat had found it there in the
  // first.
  result.error = utils::Errorf("local: cannot open directory %s: %s", {path, SystemError(ENOENT)});
  return result;
}

// The names in the directory open at fd, "." and ".." left out; errno set on failure.
bool ListNames(int fd, std::vector<std::string>& names) {
  // A fresh open has its own read position, and closedir can close it without touching the
  // caller's fd.
  OwnedFd copy(::openat(fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!copy.Valid()) return false;
  DIR* dir = ::fdopendir(copy.Get());
  if (dir == nullptr) return false;
  copy.Release();  // dir owns it now
  errno = 0;
  while (struct dirent* entry = ::readdir(dir)) {
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
    // readdir returns null both at the end and on failure; only an errno cleared before each call
    // tells them apart.
    errno = 0;
  }
  int failure = errno;
  ::closedir(dir);
  // closedir may have changed errno, which the caller reads.
  errno = failure;
  return failure == 0;
}

Error SyncDirectory(int fd, const std::string& path) {
  if (::fsync(fd) != 0) return utils::Errorf("local: cannot sync the directory %s: %s", {path, SystemError(errno)});
  return Error();
}

}  // namespace local
