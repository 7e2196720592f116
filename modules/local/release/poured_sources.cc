#include "release/poured_sources.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>

#include "fs/owned_fd.h"

namespace local::release {

void PouredSources::Handed(const std::string& relative, corebottom::Reader* reader) {
  handed_.insert(relative);
  if (!root_.empty()) return;
  auto* source = dynamic_cast<corebottom::SourceFile*>(reader);
  if (source == nullptr) return;
  const std::string& path = source->SourcePath();
  const std::string tail = "/" + relative;
  if (path.size() > tail.size() && path.compare(path.size() - tail.size(), tail.size(), tail) == 0)
    root_ = path.substr(0, path.size() - tail.size());
}

namespace {

// Lists the directory open at fd (taken over), relative below the source, as the walk of the
// source descends it: directories by their own type (a link to one is a file of the walk).
void List(OwnedFd fd, const std::string& relative, const std::set<std::string>& handed,
          std::vector<std::string>& missed) {
  DIR* dir = ::fdopendir(fd.Get());
  if (dir == nullptr) return;
  fd.Release();
  std::vector<std::string> names;
  while (struct dirent* e = ::readdir(dir))
    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      OwnedFd sub(::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.Valid()) List(std::move(sub), rel, handed, missed);
      continue;
    }
    // A regular file, or a link to one: the walk opens it. (A link to nothing, a socket: it
    // skips them on purpose.)
    if (S_ISLNK(st.st_mode) && ::fstatat(::dirfd(dir), name.c_str(), &st, 0) != 0) continue;
    if (S_ISREG(st.st_mode) && handed.count(rel) == 0) missed.push_back(rel);
  }
  ::closedir(dir);
}

}  // namespace

std::vector<std::string> PouredSources::Missed() const {
  std::vector<std::string> missed;
  if (root_.empty()) return missed;
  OwnedFd fd(::open(root_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.Valid()) List(std::move(fd), "", handed_, missed);
  std::sort(missed.begin(), missed.end());
  return missed;
}

}  // namespace local::release
