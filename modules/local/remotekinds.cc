/*
 * Carries out and plans directory and policy-file work on the machines of a remote group. The
 * update, teardown and write functions hand a helper step to the group, while the plan functions
 * look at the machines without changing them and turn what was found into one Change per machine.
 * MergeMachineChanges then folds those into a single Change for the group, so the vectors it gets
 * must follow the order of group->Machines(). Directory plans also record what they would create
 * or remove under a machine-and-path key, so a later plan in the same run can take earlier ones
 * into account.
 */
#include "remotekinds.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <algorithm>
#include <optional>

#include "fs/error_text.h"
#include "fs/paths.h"
#include "fs/temporary_names.h"
#include "fs/file_writer.h"
#include "pour/group_pour.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"
#include "remote/fleet.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;

using remote::LookOnEveryMachine;

// The levels of an absolute, cleaned path from level (1: "/a" of "/a/b") down to the path.
std::vector<std::string> LevelsFrom(const std::string& path, int level) {
  // For "/srv/site/www" and level 2 the slashes found at 4 and 9 and then npos count as levels 1,
  // 2 and 3, which gives "/srv/site" and "/srv/site/www". At npos substr returns the whole path,
  // so the push must come before the break or the last level would be lost.
  std::vector<std::string> levels;
  int n = 0;
  for (size_t at = path.find('/', 1);; at = path.find('/', at + 1)) {
    if (++n >= level) levels.push_back(path.substr(0, at));
    if (at == std::string::npos) break;
  }
  return levels;
}

// Whether an earlier planned call would have removed entry of root on machine, or a
// directory above it.
bool PlannedGone(const std::string& machine, const std::string& root, const std::string& entry) {
  // Tests the prefixes of entry from the top down: for "a/b/c" it asks about root/a, root/a/b and
  // root/a/b/c. A planned removal of a parent thus covers what is below it, though only the parent
  // was recorded.
  for (size_t at = entry.find('/');; at = entry.find('/', at + 1)) {
    if (PlannedRemoved(MachinePath(machine, root + "/" + entry.substr(0, at)))) return true;
    if (at == std::string::npos) return false;
  }
}

// Turns one machine's look into a Change, in order of precedence: a blocking level, then an
// existing directory whose mode may differ, then levels to create. Where every level exists and
// the mode agrees, or none was asked for, the Change comes back as it was constructed.
corebottom::Change PlanDirectoryUpdate(const std::string& machine, const DirectoryPlanInput& d,
                                       const remote::DirLook& look, const corebottom::PlanQuestion& question) {
  using corebottom::PlanAction;
  corebottom::Change change;
  // A level that is not a directory stops the update, so this is tested before the missing levels
  // and nothing is recorded as planned. Element 0 of LevelsFrom is the blocking level itself: with
  // blockedLevel 2 of "/srv/site/www" the text names "/srv/site".
  if (look.blockedLevel > 0) {
    change.Action = PlanAction::CHANGE;
    change.Lists.push_back(
        {"the update would stop with", {"cannot create the directory " + LevelsFrom(d.path, look.blockedLevel)[0]}, 1});
    return change;
  }
  if (look.missingLevel == 0) {
    // The mask keeps the permission bits with setuid, setgid and sticky, so other bits in
    // look.mode cannot make equal modes look different.
    if (d.hasMode && (look.mode & 07777) != d.mode) {
      change.Action = PlanAction::CHANGE;
      change.Fields.push_back({"mode", OctalMode(look.mode), OctalMode(d.mode)});
    }
    return change;
  }
  change.Action = PlanAction::CREATE;
  change.Fields.push_back({"path", std::nullopt, d.path});
  if (d.hasMode) change.Fields.push_back({"mode", std::nullopt, OctalMode(d.mode)});
  corebottom::PlanList levels{"directories to create", {}, 0};
  for (const std::string& level : LevelsFrom(d.path, look.missingLevel)) {
    // A level that an earlier plan already recorded for this machine is not listed again: after
    // "/srv/a" is planned on a machine without "/srv", planning "/srv/b" there lists only
    // "/srv/b". The key includes the machine, so another machine still lists its own levels.
    if (PlannedCreated(MachinePath(machine, level))) continue;
    levels.Add(level, question.ListLimit);
    PlanCreated(MachinePath(machine, level));
  }
  change.Lists.push_back(levels);
  return change;
}

// Plans the teardown of one machine's directory; a missing one needs nothing, and something else
// at the path is shown as the reason the teardown would stop. The caller has already dealt with
// "preserve", and a value other than "empty" is handled here as a delete.
corebottom::Change PlanDirectoryTearDown(const std::string& machine, const DirectoryPlanInput& d,
                                         const remote::TreeLook& look, const corebottom::PlanQuestion& question) {
  using corebottom::PlanAction;
  corebottom::Change change;
  if (look.kind == remote::TreeLook::Missing) return change;
  if (look.kind == remote::TreeLook::NotDirectory) {
    change.Action = PlanAction::CHANGE;
    change.Lists.push_back({"the teardown would stop with", {d.path + " exists and is not a directory"}, 1});
    return change;
  }
  // A delete keeps the mount points inside, what is in them and the directories leading to them.
  auto kept = [&](const std::string& entry) {
    // With a mount at /srv/site/a/b under /srv/site, the three tests keep "a/b" (the mount),
    // "a/b/x" (inside it) and "a" (leading to it). The added slash stops "a/bc" from matching as
    // if it were inside "a/b".
    const std::string full = d.path + "/" + entry;
    for (const std::string& mount : look.mounts)
      if (full == mount || full.rfind(mount + "/", 0) == 0 || mount.rfind(full + "/", 0) == 0) return true;
    return false;
  };
  std::vector<std::string> entries;
  // Entries that earlier plans would remove no longer count, so a directory they clear can be
  // planned as empty. For "empty" the mount filter is not applied, because a mount point inside
  // still means that the directory is not empty.
  for (const std::string& entry : look.entries)
    if (!PlannedGone(machine, d.path, entry) && (d.teardown == "empty" || !kept(entry))) entries.push_back(entry);
  if (d.teardown == "empty" && !entries.empty()) return change;  // kept: it is not empty
  // With mounts inside, a delete leaves the directory itself in place, so the action is CHANGE and
  // the path is not recorded as removed. Recording it would make later plans treat the kept mounts
  // as gone, since PlannedGone also looks at parents.
  const bool mounted = d.teardown != "empty" && !look.mounts.empty();
  change.Action = mounted ? PlanAction::CHANGE : PlanAction::REMOVE;
  if (!mounted) {
    change.Fields.push_back({"path", d.path, std::nullopt});
    PlanRemoved(MachinePath(machine, d.path));
  }
  if (!entries.empty()) {
    corebottom::PlanList removed{"entries to remove", {}, 0};
    for (const std::string& entry : entries) removed.Add(entry, question.ListLimit);
    change.Lists.push_back(removed);
  }
  if (mounted) {
    corebottom::PlanList mounts{"mount points to keep", {}, 0};
    for (const std::string& mount : look.mounts) mounts.Add(mount, question.ListLimit);
    change.Lists.push_back(mounts);
  }
  return change;
}

// What a Directory line on a group presents: a destination whose text is the path. A value
// read from the machines (mode 1) says what each machine has, in the group's order: no
// machine's answer stands for another's.
struct MachineDirectory {
  std::string machine;           // "GROUP ADDRESS"
  std::optional<unsigned> mode;  // the bits, or nothing: the directory is missing there
};

// The value presented for a directory on a group, both as examined and as desired. It is also
// where a copy starts, real or planned, and both hand on the same group, path and file mode so
// that the plan matches the run. It holds loc and group as plain pointers and does not delete
// them, so they must outlive it.
class RemoteDirectory : public corebottom::DestHolder,
                        public corebottom::PlanDestHolder,
                        public driverbottom::Describable,
                        public driverbottom::Stringer {
 public:
  RemoteDirectory(const Location* loc, remote::Group* group, std::string path, bool hasMode, unsigned mode,
                  FileModePolicy fileMode = {})
      : loc_(loc), group_(group), path_(std::move(path)), hasMode_(hasMode), mode_(mode), fileMode_(fileMode) {}
  corebottom::FileDest* ObtainDest() override {
    return BeginGroupCopyInto(group_, path_, fileMode_);
  }
  corebottom::PlanningDest* ObtainPlanDest(const corebottom::PlanQuestion&) override {
    return PlanGroupCopyInto(group_, path_, fileMode_);
  }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "RemoteDirectory[" + group_->Name() + ":" + path_ + "]"; }
  std::string String() const override { return path_; }
  // The directory as each machine has it (an examined value).
  void Found(std::vector<MachineDirectory> found) { found_ = std::move(found); }
  void DumpTo(IndentWriter& w) override {
    w.Intro("RemoteDirectory");
    w.AttrsWhere(this);
    w.TextAttr("host", group_->Name());
    w.TextAttr("path", path_);
    if (hasMode_) w.TextAttr("mode", Octal(mode_));
    // Filled only through Found, so a desired directory prints no such lines. A machine that
    // failed has no entry and is not shown as missing.
    for (const MachineDirectory& m : found_) w.TextAttr("on " + m.machine, m.mode ? "mode " + Octal(*m.mode) : "missing");
    if (fileMode_.fixed) w.TextAttr("fileMode", Octal(fileMode_.mode));
    w.EndAttrs();
  }

 private:
  const Location* loc_;
  remote::Group* group_;
  std::string path_;
  bool hasMode_;
  unsigned mode_;
  FileModePolicy fileMode_;
  std::vector<MachineDirectory> found_;
};

}  // namespace

driverbottom::Expr* TakeHostProperty(corebottom::Properties& properties) {
  for (auto it = properties.begin(); it != properties.end(); ++it) {
    if (it->Name->Id() != "host") continue;
    // The value is read before the erase, which invalidates the iterator; returning at once also
    // means the loop never steps from it. Only the first "host" is taken out, and the caller gets
    // null when there is none.
    driverbottom::Expr* host = it->Value;
    properties.erase(it);
    return host;
  }
  return nullptr;
}

// A null result means the error has already been reported at the host expression's location, so
// the caller has only to stop. The text in what completes the message, naming the thing whose host
// is wrong.
remote::Group* EvalHost(corebottom::Tools* tools, driverbottom::Expr* host, const std::string& what) {
  auto* group = tools->Storage()->Eval(host).As<HostGroup>();
  if (group == nullptr) {
    tools->Storage()->Errorf(host->Loc(), "the host of %s must be a Host", {what});
    return nullptr;
  }
  return group->Group();
}

void RemoteDirectoryInitial(const Location* loc, remote::Group* group, const std::string& path,
                            corebottom::ValuePresenter* presenter) {
  // This comes before the examination, so the machines are asked after the pending pour has been
  // sent.
  remote::SendPendingPour();
  auto states = remote::AskEveryMachine<remote::DirState>(
      group, [&](remote::Connection& c) { return remote::ExamineDirectory(c, path); });
  const auto& machines = group->Machines();
  // A machine without an answer keeps an empty slot here, while one that answered gets a result
  // even if it has no error. The slots follow the order of the machines, which is how Report can
  // match them.
  std::vector<std::optional<remote::StepResult>> results(states.size());
  std::vector<MachineDirectory> found;
  bool anywhere = false;
  for (size_t i = 0; i < states.size(); i++) {
    if (!states[i]) continue;
    remote::StepResult& r = results[i].emplace();
    r.error = states[i]->error;
    if (!r.error.empty()) continue;
    if (states[i]->kind == remote::DirState::NotDirectory) {
      r.error = path + " exists and is not a directory";
      continue;
    }
    const bool here = states[i]->kind == remote::DirState::Directory;
    anywhere = anywhere || here;
    // Reached only by machines that answered without an error and have a directory or nothing at
    // the path. With one at 0755, one missing and one failing, found holds two entries and the
    // directory is still presented, because one machine having it is enough.
    found.push_back({machines[i]->connection.Name(), here ? std::optional<unsigned>(states[i]->mode) : std::nullopt});
  }
  remote::Report(group, std::move(results));
  if (!anywhere) {
    presenter->NotFound();
    return;
  }
  // No single mode is given, since the machines may differ; their own bits go in through Found
  // instead.
  auto* directory = driverbottom::New<RemoteDirectory>(loc, group, path, false, 0);
  directory->Found(std::move(found));
  presenter->Present(directory);
}

void RemoteDirectoryDesired(const Location* loc, remote::Group* group, const std::string& path, bool hasMode,
                            unsigned mode, FileModePolicy fileMode, corebottom::ValuePresenter* presenter) {
  // No machine is contacted here: the value describes what is wanted, and RemoteDirectoryUpdate
  // does the work.
  presenter->Present(driverbottom::New<RemoteDirectory>(loc, group, path, hasMode, mode, fileMode));
}

void RemoteDirectoryUpdate(remote::Group* group, const std::string& path, bool hasMode, unsigned mode) {
  remote::OnEveryMachine(group, [&](remote::Connection& c) { return remote::EnsureDirectory(c, path, hasMode, mode); });
}

void RemoteDirectoryTearDown(remote::Group* group, const std::string& path, const std::string& teardown) {
  // Returns before a machine is contacted. Other values are passed on unchanged as the step's how,
  // so they must be "empty" or "delete".
  if (teardown == "preserve") return;
  remote::OnEveryMachine(group, [&](remote::Connection& c) { return remote::RemoveDirectory(c, path, teardown); });
}

bool RemoteFileExistsAnywhere(remote::Group* group, const std::string& path) {
  struct Presence {
    bool exists = false;
    std::string error;
  };
  auto found = LookOnEveryMachine<Presence>(group, [&](remote::Connection& c) {
    Presence p;
    p.error = remote::Exists(c, path, p.exists).error;
    return p;
  });
  // One machine with something at the path is enough for true. A machine that gave no answer
  // counts as not having it, so false does not prove that the path is free everywhere.
  return std::any_of(found.begin(), found.end(), [](const std::optional<Presence>& p) { return p && p->exists; });
}

void RemoteFileWrite(remote::Group* group, const std::string& path, const std::string& content, const std::string& what,
                     size_t count, bool onlyWhereMissing) {
  std::filesystem::path p(path);
  // The step takes the directory and the name apart, as it locks the directory and makes its
  // temporary there: "/etc/app/rules.json" becomes "/etc/app" and "rules.json".
  const std::string dir = p.parent_path().string(), name = p.filename().string();
  // The kinds' own texts begin with "local: "; a machine's lines say it before its name.
  std::string change = utils::Sprintf(what, {path, count});
  if (change.rfind("local: ", 0) == 0) change.erase(0, 7);
  remote::OnEveryMachine(group, [&](remote::Connection& c) {
    bool written = false;
    remote::StepResult r = remote::WriteFile(c, dir, name, content, written, onlyWhereMissing);
    // Added only on machines where the content was really written, so an identical file, or one
    // left alone by onlyWhereMissing, gives no such line. It follows the changes the step itself
    // reports, such as leftovers it removed first.
    if (written) r.changes.push_back(change);
    return r;
  });
}

void RemoteFileRemove(remote::Group* group, const std::string& path) {
  remote::OnEveryMachine(group, [&](remote::Connection& c) { return remote::RemoveFile(c, path); });
}

corebottom::Change RemoteDirectoryPlan(remote::Group* group, const DirectoryPlanInput& directory,
                                       const corebottom::PlanQuestion& question) {
  const auto& machines = group->Machines();
  // A slot stays empty where a machine gave no look, and MergeMachineChanges turns that into a
  // "cannot be examined" entry instead of passing over the machine.
  std::vector<std::optional<corebottom::Change>> changes(machines.size());
  if (question.TearDown) {
    if (directory.teardown == "preserve") return {};
    auto looks = LookOnEveryMachine<remote::TreeLook>(
        group, [&](remote::Connection& c) { return remote::LookAtTree(c, directory.path); });
    for (size_t i = 0; i < looks.size(); i++)
      if (looks[i]) changes[i] = PlanDirectoryTearDown(machines[i]->connection.Name(), directory, *looks[i], question);
  } else {
    auto looks = LookOnEveryMachine<remote::DirLook>(
        group, [&](remote::Connection& c) { return remote::LookAtDirectory(c, directory.path); });
    for (size_t i = 0; i < looks.size(); i++)
      if (looks[i]) changes[i] = PlanDirectoryUpdate(machines[i]->connection.Name(), directory, *looks[i], question);
  }
  return MergeMachineChanges(group, changes);
}

void RemotePolicyFilePlan::read(remote::Group* group, const std::string& path) {
  // The machines are read once per object, and later calls work on the plans kept in plans_. The
  // path of the first call is therefore the one that was read, so one object must serve one file
  // of one group.
  if (read_) return;
  read_ = true;
  auto looks =
      LookOnEveryMachine<remote::FileLook>(group, [&](remote::Connection& c) { return remote::LookAtFile(c, path); });
  const auto& machines = group->Machines();
  plans_.resize(looks.size());
  for (size_t i = 0; i < looks.size(); i++) {
    if (!looks[i]) continue;
    plans_[i].emplace();
    // A missing file is passed as nullopt and not as an empty string, which keeps it distinct from
    // a file that exists with no content.
    plans_[i]->Know(looks[i]->present ? std::optional<std::string>(looks[i]->content) : std::nullopt,
                    MachinePath(machines[i]->connection.Name(), path));
  }
}

corebottom::Change RemotePolicyFilePlan::Ensure(remote::Group* group, const std::string& path,
                                                const std::string& teardown, const std::string& emptyContent,
                                                const corebottom::PlanQuestion& question) {
  read(group, path);
  std::vector<std::optional<corebottom::Change>> changes(plans_.size());
  for (size_t i = 0; i < plans_.size(); i++)
    if (plans_[i] && !group->Machines()[i]->failed) changes[i] = plans_[i]->Ensure(path, teardown, emptyContent, question);
  return MergeMachineChanges(group, changes);
}

corebottom::Change RemotePolicyFilePlan::Attach(remote::Group* group, const std::string& path,
                                                const std::string& content, const corebottom::PlanQuestion& question) {
  read(group, path);
  std::vector<std::optional<corebottom::Change>> changes(plans_.size());
  for (size_t i = 0; i < plans_.size(); i++)
    if (plans_[i] && !group->Machines()[i]->failed) changes[i] = plans_[i]->Attach(path, content, question);
  return MergeMachineChanges(group, changes);
}

// Joins the machines' changes into one, putting the machine's name before each field and list
// title so that equal names from different machines stay apart. It needs a slot in changes for
// every machine of the group, an empty one meaning that the machine could not be examined.
corebottom::Change MergeMachineChanges(remote::Group* group, const std::vector<std::optional<corebottom::Change>>& changes) {
  using corebottom::PlanAction;
  corebottom::Change merged;
  const auto& machines = group->Machines();
  bool failed = false, first = true, same = true;
  PlanAction common = PlanAction::UNCHANGED;
  for (size_t i = 0; i < machines.size(); i++) {
    const std::string prefix = machines[i]->connection.Name() + ": ";
    if (!changes[i]) {
      failed = true;
      merged.Lists.push_back({prefix + "cannot be examined", {machines[i]->failure}, 1});
      continue;
    }
    const corebottom::Change& c = *changes[i];
    // The first machine that answered sets the action the others are compared with; failed ones
    // are skipped above and take no part.
    if (first) common = c.Action;
    same = same && c.Action == common;
    first = false;
    for (corebottom::PlanField field : c.Fields) {
      field.Name = prefix + field.Name;
      merged.Fields.push_back(field);
    }
    for (corebottom::PlanList list : c.Lists) {
      list.Title = prefix + list.Title;
      merged.Lists.push_back(list);
    }
  }
  bool anything = failed || !merged.Fields.empty() || !merged.Lists.empty();
  // The common action stands only when no machine failed and all agree: CREATE on two machines
  // stays CREATE. If one creates and the other is unchanged, the fields of the first make the
  // result CHANGE through the next test, and so does the list entry of a failed machine. A group
  // without machines leaves first true and the action untouched.
  if (!failed && same && !first) merged.Action = common;
  if (merged.Action == PlanAction::UNCHANGED && anything) merged.Action = PlanAction::CHANGE;
  return merged;
}

}  // namespace local
