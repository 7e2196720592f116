/*
 * Plans what an update or a teardown would do to one directory, by looking at the disk and at two
 * process-wide sets of paths that earlier plans would have removed or created. An update lists the
 * missing levels and adds them to one set; a teardown adds the directory to the other. Plans must
 * therefore be made in the order of the calls they describe, since each sees the machine as the
 * earlier ones would leave it.
 */
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

#include "plan_local.h"

namespace local {

namespace fs = std::filesystem;
using corebottom::PlanAction;

std::string OctalMode(unsigned mode) {
  // Masked to 07777, the mode has at most four octal digits, so it fits with its zero: 0755 gives
  // "0755", 01777 gives "1777".
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

namespace {

std::set<std::string>& plannedRemovals() {
  static std::set<std::string> removed;
  return removed;
}

std::set<std::string>& plannedCreations() {
  static std::set<std::string> created;
  return created;
}

}  // namespace

std::string MachinePath(const std::string& machine, const std::string& path) {
  // The machine is part of the key, so the same path on two machines gives two keys.
  return "\n" + machine + "\n" + path;  // no path of this machine begins with a newline
}

void PlanRemoved(const std::string& path) { plannedRemovals().insert(path); }
bool PlannedRemoved(const std::string& path) { return plannedRemovals().count(path) > 0; }
void PlanCreated(const std::string& path) { plannedCreations().insert(path); }
bool PlannedCreated(const std::string& path) { return plannedCreations().count(path) > 0; }

namespace {

// The entries of the tree at root, relative to it, in sorted order; symbolic links are
// listed, never followed.
std::vector<std::string> treeEntries(const std::string& root) {
  std::vector<std::string> entries;
  std::error_code error;
  // The error_code forms do not throw: a directory that cannot be opened ends the walk, and what
  // was gathered so far is returned.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::none, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error)) {
    if (PlannedRemoved(it->path().string())) {
      // is_directory follows links, hence the second test. Not descending leaves out everything
      // below a directory already planned as removed.
      if (it->is_directory(error) && !it->is_symlink(error)) it.disable_recursion_pending();
      continue;
    }
    entries.push_back(fs::relative(it->path(), root, error).string());
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

corebottom::Change update(const DirectoryPlanInput& d, const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  struct stat st {};
  if (::lstat(d.path.c_str(), &st) == 0) {
    // st_mode also holds the file type, which the mask drops: 040755 compares as 0755.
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
  // Starts at 1 to pass over the leading slash. For "/a/b" the levels are "/a" and then, with at
  // npos, the whole path; the break must come before the next step, where npos + 1 would wrap to
  // 0.
  for (size_t at = d.path.find('/', 1);; at = d.path.find('/', at + 1)) {
    std::string level = d.path.substr(0, at);
    struct stat parent {};
    // Two planned directories under one missing parent list that parent once, in the first plan.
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
  // A symbolic link to a directory also ends here, since lstat describes the link itself.
  if (d.teardown == "preserve" || ::lstat(d.path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return change;
  std::vector<std::string> entries = treeEntries(d.path);
  // Entries already planned as removed are not counted, so a directory whose one file goes earlier
  // in the run is empty here.
  if (d.teardown == "empty" && !entries.empty()) return change;  // kept: it is not empty
  change.Action = PlanAction::REMOVE;
  change.Fields.push_back({"path", d.path, std::nullopt});
  // Lets a later teardown of the parent leave this directory out of its own entries.
  PlanRemoved(d.path);
  if (!entries.empty()) {
    corebottom::PlanList removed{"entries to remove", {}, 0};
    for (const std::string& entry : entries) removed.Add(entry, question.ListLimit);
    change.Lists.push_back(removed);
  }
  return change;
}

}  // namespace

corebottom::Change PlanDirectory(const DirectoryPlanInput& directory, const corebottom::PlanQuestion& question) {
  return question.TearDown ? teardown(directory, question) : update(directory, question);
}

}  // namespace local
