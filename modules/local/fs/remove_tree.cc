#include "fs/remove_tree.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <vector>

#include "fs/directories.h"
#include "fs/error_text.h"
#include "fs/mounts.h"
#include "fs/owned_fd.h"
#include "fs/paths.h"
#include "morvel/utils/format.h"

namespace local {

using driverbottom::Error;

Error RemoveTreeAt(int dirfd, const std::string& dirPath, const std::string& name, bool* kept) {
  const std::string path = JoinPath(dirPath, name);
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
  OwnedFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Get() < 0) return failed(path, errno);
  std::vector<std::string> names;
  if (!ListNames(fd.Get(), names)) return failed(path, errno);
  bool keptBelow = false;
  for (const std::string& entry : names)
    if (Error err = RemoveTreeAt(fd.Get(), path, entry, &keptBelow)) return err;
  fd.Reset();
  if (keptBelow) {
    if (kept != nullptr) *kept = true;
    return Error();
  }
  if (::unlinkat(dirfd, name.c_str(), AT_REMOVEDIR) != 0 && errno != ENOENT) return failed(path, errno);
  return Error();
}

Error PruneEntryAt(int dirfd, const std::string& dirPath, const std::string& name, const std::string& relative,
                   const KeepEntry& keep, bool looking, Pruned* out) {
  const std::string path = JoinPath(dirPath, name);
  auto failed = [&](int err) { return utils::Errorf("local: cannot remove %s: %s", {path, SystemError(err)}); };
  struct stat st {};
  if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT ? Error() : failed(errno);
  if (IsMountPointAt(dirfd, name)) {
    if (!looking) LogKeptMountPoint(path);
    out->mounts.push_back(path);
    out->kept = true;
    return Error();
  }
  const bool isDir = S_ISDIR(st.st_mode);
  if (keep && keep(relative, isDir)) {
    out->kept = true;
    return Error();
  }
  if (isDir) {
    OwnedFd fd(::openat(dirfd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.Get() < 0) return failed(errno);
    std::vector<std::string> names;
    if (!ListNames(fd.Get(), names)) return failed(errno);
    std::sort(names.begin(), names.end());
    Pruned below;
    for (const std::string& entry : names)
      if (Error err = PruneEntryAt(fd.Get(), path, entry, relative + "/" + entry, keep, looking, &below)) return err;
    out->removed.insert(out->removed.end(), below.removed.begin(), below.removed.end());
    out->mounts.insert(out->mounts.end(), below.mounts.begin(), below.mounts.end());
    if (below.kept) {
      out->kept = true;
      return Error();
    }
  }
  if (!looking && ::unlinkat(dirfd, name.c_str(), isDir ? AT_REMOVEDIR : 0) != 0) {
    if (errno == ENOENT) return Error();
    return failed(errno);
  }
  out->removed.push_back(path);
  return Error();
}

Error RemoveTree(const std::string& path, bool* kept) {
  std::filesystem::path p(path);
  std::string parent = p.parent_path().string();
  std::string name = p.filename().string();
  OwnedFd fd(::open(parent.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Get() < 0) {
    if (errno == ENOENT) return Error();
    return utils::Errorf("local: cannot remove %s: %s", {path, SystemError(errno)});
  }
  return RemoveTreeAt(fd.Get(), parent, name, kept);
}

}  // namespace local
