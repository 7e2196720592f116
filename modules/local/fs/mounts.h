// Where another file system is mounted, which a teardown never crosses.
#pragma once

#include <string>

namespace local {

// Whether the entry name of the directory open at dirfd is where a file system is mounted (its
// own or a bind mount of a directory or a file, also of the same device): a different device,
// else the kernel's mount-root attribute (statx), else, on kernels without it, a different mount
// id than dirfd's. A missing entry is none.
bool IsMountPointAt(int dirfd, const std::string& name);

// IsMountPointAt for an absolute path (its parent is opened following symbolic links).
bool IsMountPoint(const std::string& path);

// The id of the mount the entry name of the directory open at dirfd (itself, for ".") is on, as
// /proc/self/mountinfo numbers them; -1 when the kernel cannot tell. Never follows a link.
int MountIdAt(int dirfd, const std::string& name);

// The log line of a mount point that a teardown keeps.
void LogKeptMountPoint(const std::string& path);

}  // namespace local
