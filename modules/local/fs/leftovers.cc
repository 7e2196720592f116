#include "fs/leftovers.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "fs/directories.h"
#include "fs/error_text.h"
#include "fs/paths.h"
#include "fs/temporary_names.h"
#include "morvel/utils/log.h"

namespace local {

std::vector<std::string> FindLeftovers(int dirfd) {
  std::vector<std::string> names, found;
  if (!ListNames(dirfd, names)) return found;
  for (const std::string& name : names) {
    if (!IsTemporaryName(name)) continue;
    struct stat st {};
    if (::fstatat(dirfd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0 || st.st_uid != ::geteuid()) continue;
    if ((S_ISREG(st.st_mode) && st.st_nlink == 1) || (S_ISLNK(st.st_mode) && IsCurrentTemporaryName(name)))
      found.push_back(name);
  }
  return found;
}

int RemoveLeftovers(int dirfd, const std::string& dirPath) {
  int removed = 0;
  for (const std::string& name : FindLeftovers(dirfd)) {
    if (::unlinkat(dirfd, name.c_str(), 0) == 0) {
      utils::Logf("local: removed %s, left behind by an interrupted run", {JoinPath(dirPath, name)});
      removed++;
    } else if (errno != ENOENT) {  // an append-only directory, say: told, never silently kept
      utils::Logf("local: cannot remove %s, left behind by an interrupted run: %s",
                  {JoinPath(dirPath, name), SystemError(errno)});
    }
  }
  return removed;
}

}  // namespace local
