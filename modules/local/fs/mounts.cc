#include "fs/mounts.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>

#include "fs/owned_fd.h"
#include "morvel/utils/log.h"

namespace local {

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
  OwnedFd parent(::open(slash == 0 ? "/" : path.substr(0, slash).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return parent.Get() >= 0 && IsMountPointAt(parent.Get(), path.substr(slash + 1));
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

}  // namespace local
