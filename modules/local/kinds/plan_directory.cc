/*
 * Plans what an update or a teardown of one directory would do to a machine, using only what the
 * machine answered when it was examined. PlanDirectory hands the question to Update or TearDown,
 * and each fills a Change with an action, fields and lists. Both share the run's two sets of
 * planned paths: Update skips levels already planned as created and adds its own, TearDown does
 * the same with removed entries. The calls must therefore come in the order of the run, because an
 * earlier plan alters what a later one reports.
 */
#include <algorithm>
#include <cstdio>
#include <set>

#include "kinds/plan_local.h"
#include "run.h"

namespace local {

using corebottom::PlanAction;

void AddPlanList(corebottom::Change& change, const std::string& title, const std::vector<std::string>& items,
                 size_t limit) {
  corebottom::PlanList list{title, {}, 0};
  for (const std::string& item : items) list.Add(item, limit);
  if (list.Total > 0) change.Lists.push_back(list);
}

std::string OctalMode(unsigned mode) {
  // The mask leaves at most four octal digits, so eight bytes are enough: 0100644 becomes "0644".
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

// Keys are compared whole: planning the removal of "/a" does not make PlannedRemoved("/a/b") true.
// Who cares about parents asks for each level, as PlannedGone does.
void PlanRemoved(const std::string& path) { plannedRemovals().insert(path); }
bool PlannedRemoved(const std::string& path) { return plannedRemovals().count(path) > 0; }
void PlanCreated(const std::string& path) { plannedCreations().insert(path); }
bool PlannedCreated(const std::string& path) { return plannedCreations().count(path) > 0; }

namespace {

// The levels of an absolute, cleaned path from level (1: "/a" of "/a/b") down to the path.
std::vector<std::string> LevelsFrom(const std::string& path, int level) {
  std::vector<std::string> levels;
  int n = 0;
  // The search starts after the leading slash. For "/a/b/c" and level 2, "/a" is counted but
  // skipped, then "/a/b" and the whole path are kept. A level deeper than the path gives an empty
  // result.
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    if (++n >= level) levels.push_back(path.substr(0, at));
    if (at == std::string::npos) break;
  }
  return levels;
}

// Whether an earlier planned call would have removed entry of root on machine, or a directory
// above it.
bool PlannedGone(const Machine& machine, const std::string& root, const std::string& entry) {
  // For the entry "x/y" this asks for root/x, then root/x/y; root itself is not asked.
  for (size_t at = entry.find('/');; at = entry.find('/', at + 1)) {
    if (PlannedRemoved(machine.LedgerKey(root + "/" + entry.substr(0, at)))) return true;
    if (at == std::string::npos) return false;
  }
}

corebottom::Change Update(const Machine& machine, const DirectoryPlanInput& d, const Levels& levels,
                          const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  // Checked first, and nothing is recorded as created, since a stopped update makes no level that
  // later calls could count on.
  if (levels.blockedLevel > 0) {
    change.Action = PlanAction::CHANGE;
    change.Lists.push_back({"the update would stop with",
                            {"cannot create the directory " + LevelsFrom(d.path, levels.blockedLevel)[0]},
                            1});
    return change;
  }
  if (levels.missingLevel == 0) {
    // Only the machine's bits are masked, so d.mode must itself lie within 07777 for the two to
    // compare equal.
    if (d.hasMode && (levels.bits & 07777) != d.mode) {
      change.Action = PlanAction::CHANGE;
      change.Fields.push_back({"mode", OctalMode(levels.bits), OctalMode(d.mode)});
    }
    return change;
  }
  change.Action = PlanAction::CREATE;
  change.Fields.push_back({"path", std::nullopt, d.path});
  if (d.hasMode) change.Fields.push_back({"mode", std::nullopt, OctalMode(d.mode)});
  // Every missing level is made, from the top, as the update does.
  corebottom::PlanList created{"directories to create", {}, 0};
  for (const std::string& level : LevelsFrom(d.path, levels.missingLevel)) {
    // With "/srv" missing, a line for "/srv/a" lists "/srv" and "/srv/a"; a later one for "/srv/b"
    // lists only "/srv/b".
    if (PlannedCreated(machine.LedgerKey(level))) continue;
    created.Add(level, question.ListLimit);
    PlanCreated(machine.LedgerKey(level));
  }
  change.Lists.push_back(created);
  return change;
}

corebottom::Change TearDown(const Machine& machine, const DirectoryPlanInput& d, const Tree& tree,
                            const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  if (d.teardown == "preserve" || tree.kind == Tree::Kind::Missing) return change;
  if (tree.kind == Tree::Kind::NotDirectory) {
    change.Action = PlanAction::CHANGE;
    change.Lists.push_back({"the teardown would stop with", {d.path + " exists and is not a directory"}, 1});
    return change;
  }
  // A file system mounted there is never entered: the directory is kept.
  if (tree.mountPoint) {
    change.Lists.push_back({"mount points to keep", {d.path}, 1});
    return change;
  }
  // A delete keeps the mount points inside, what is in them and the directories leading to them.
  auto kept = [&](const std::string& entry) {
    const std::string full = d.path + "/" + entry;
    // The added slashes keep the match to whole names: with a mount at "/srv/data/vol", the
    // entries "data", "data/vol" and "data/vol/x" of "/srv" are kept, but "database" is not.
    for (const std::string& mount : tree.mounts)
      if (full == mount || full.rfind(mount + "/", 0) == 0 || mount.rfind(full + "/", 0) == 0) return true;
    return false;
  };
  std::vector<std::string> entries;
  // Under "empty" the mount points count as entries too, so a directory holding one is not empty.
  for (const std::string& entry : tree.entries)
    if (!PlannedGone(machine, d.path, entry) && (d.teardown == "empty" || !kept(entry))) entries.push_back(entry);
  if (d.teardown == "empty" && !entries.empty()) return change;  // kept: it is not empty
  const bool mounted = d.teardown != "empty" && !tree.mounts.empty();
  if (!mounted) {
    change.Action = PlanAction::REMOVE;
    change.Fields.push_back({"path", d.path, std::nullopt});
    PlanRemoved(machine.LedgerKey(d.path));
  } else if (!entries.empty()) {
    change.Action = PlanAction::CHANGE;  // emptied but for its mount points, and kept
  }
  if (!entries.empty()) {
    corebottom::PlanList removed{"entries to remove", {}, 0};
    for (const std::string& entry : entries) {
      removed.Add(entry, question.ListLimit);
      // Recorded even past ListLimit, so that later plans see every entry gone and not just the
      // listed ones.
      PlanRemoved(machine.LedgerKey(d.path + "/" + entry));
    }
    change.Lists.push_back(removed);
  }
  if (mounted) {
    corebottom::PlanList mounts{"mount points to keep", {}, 0};
    for (const std::string& mount : tree.mounts) mounts.Add(mount, question.ListLimit);
    change.Lists.push_back(mounts);
  }
  return change;
}

}  // namespace

corebottom::Change PlanDirectory(const Machine& machine, const DirectoryPlanInput& directory,
                                 const DirectoryExamined& examined, const corebottom::PlanQuestion& question) {
  return question.TearDown ? TearDown(machine, directory, examined.tree, question)
                           : Update(machine, directory, examined.levels, question);
}

}  // namespace local
