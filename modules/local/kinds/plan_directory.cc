#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <set>

#include "fs/mounts.h"
#include "fs/owned_fd.h"
#include "kinds/plan_local.h"
#include "run.h"

namespace local {

using corebottom::PlanAction;

std::string OctalMode(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

namespace {

std::set<std::string>& plannedRemovals() { return RunState::This().plannedRemovals; }
std::set<std::string>& plannedCreations() { return RunState::This().plannedCreations; }

}  // namespace

std::string MachinePath(const std::string& machine, const std::string& path) {
  return "\n" + machine + "\n" + path;  // no path of this machine begins with a newline
}

void PlanRemoved(const std::string& path) { plannedRemovals().insert(path); }
bool PlannedRemoved(const std::string& path) { return plannedRemovals().count(path) > 0; }
void PlanCreated(const std::string& path) { plannedCreations().insert(path); }
bool PlannedCreated(const std::string& path) { return plannedCreations().count(path) > 0; }

namespace {

// The entries of a tree that a teardown would remove, relative to its root, and the mount
// points it would keep (with the directories above them).
struct treeWalk {
  std::vector<std::string> entries;
  std::vector<std::string> mounts;
};

// Walks the directory open at fd (taking it over), which is relative below root; symbolic
// links are listed, never followed, and no mount point is entered. Answers whether something
// in it is kept.
bool walkTree(OwnedFd fd, const std::string& root, const std::string& relative, treeWalk& walk) {
  DIR* dir = ::fdopendir(fd.Get());
  if (dir == nullptr) return false;
  fd.Release();  // dir owns it now
  std::vector<std::string> names;
  while (struct dirent* entry = ::readdir(dir))
    if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) names.push_back(entry->d_name);
  bool kept = false;
  for (const std::string& name : names) {
    const std::string rel = relative.empty() ? name : relative + "/" + name;
    if (PlannedRemoved(root + "/" + rel)) continue;
    if (IsMountPointAt(::dirfd(dir), name)) {
      walk.mounts.push_back(rel);
      kept = true;
      continue;
    }
    struct stat st {};
    if (::fstatat(::dirfd(dir), name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
      OwnedFd sub(::openat(::dirfd(dir), name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
      if (sub.Valid() && walkTree(std::move(sub), root, rel, walk)) {
        kept = true;
        continue;
      }
    }
    walk.entries.push_back(rel);
  }
  ::closedir(dir);
  return kept;
}

treeWalk walkTree(const std::string& root) {
  treeWalk walk;
  OwnedFd fd(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (fd.Valid()) walkTree(std::move(fd), root, "", walk);
  std::sort(walk.entries.begin(), walk.entries.end());
  std::sort(walk.mounts.begin(), walk.mounts.end());
  return walk;
}

corebottom::Change update(const DirectoryPlanInput& d, const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  struct stat st {};
  if (::lstat(d.path.c_str(), &st) == 0) {
    if (d.hasMode && (st.st_mode & 07777) != d.mode) {
      change.Action = PlanAction::CHANGE;
      change.Fields.push_back({"mode", OctalMode(st.st_mode), OctalMode(d.mode)});
    }
    return change;
  }
  change.Action = PlanAction::CREATE;
  change.Fields.push_back({"path", std::nullopt, d.path});
  if (d.hasMode) change.Fields.push_back({"mode", std::nullopt, OctalMode(d.mode)});
  // Every missing level is made, from the top, as the update does.
  corebottom::PlanList levels{"directories to create", {}, 0};
  for (size_t at = d.path.find('/', 1);; at = d.path.find('/', at + 1)) {
    std::string level = d.path.substr(0, at);
    struct stat parent {};
    if (::lstat(level.c_str(), &parent) != 0 && !PlannedCreated(level)) {
      levels.Add(level, question.ListLimit);
      PlanCreated(level);
    }
    if (at == std::string::npos) break;
  }
  change.Lists.push_back(levels);
  return change;
}

corebottom::Change teardown(const DirectoryPlanInput& d, const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  struct stat st {};
  if (d.teardown == "preserve" || ::lstat(d.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return change;
  // A file system mounted there is never entered: the directory is kept.
  if (IsMountPoint(d.path)) {
    change.Lists.push_back({"mount points to keep", {d.path}, 1});
    return change;
  }
  treeWalk walk = walkTree(d.path);
  if (d.teardown == "empty" && (!walk.entries.empty() || !walk.mounts.empty())) return change;  // kept: not empty
  if (walk.mounts.empty()) {
    change.Action = PlanAction::REMOVE;
    change.Fields.push_back({"path", d.path, std::nullopt});
    PlanRemoved(d.path);
  } else if (!walk.entries.empty()) {
    change.Action = PlanAction::CHANGE;  // emptied but for its mount points, and kept
  }
  if (!walk.entries.empty()) {
    corebottom::PlanList removed{"entries to remove", {}, 0};
    for (const std::string& entry : walk.entries) {
      removed.Add(entry, question.ListLimit);
      PlanRemoved(d.path + "/" + entry);
    }
    change.Lists.push_back(removed);
  }
  if (!walk.mounts.empty()) {
    corebottom::PlanList mounts{"mount points to keep", {}, 0};
    for (const std::string& mount : walk.mounts) mounts.Add(mount, question.ListLimit);
    change.Lists.push_back(mounts);
  }
  return change;
}

}  // namespace

corebottom::Change PlanDirectory(const DirectoryPlanInput& directory, const corebottom::PlanQuestion& question) {
  return question.TearDown ? teardown(directory, question) : update(directory, question);
}

}  // namespace local
