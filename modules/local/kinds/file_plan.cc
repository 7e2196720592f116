/*
 * Looks at one path on a machine and works out, without touching the file, what updating or
 * removing it would change. ExamineFile gathers the facts, FileRefusal turns them into a reason to
 * refuse, and PlanFile compares them with the line's values. PlanFile also consults the ledger of
 * planned removals and creations, so that what earlier lines would do counts. An update that could
 * not go through comes back as a change that lists why it would stop.
 */
#include "kinds/file_plan.h"

#include <filesystem>

#include "content/file_diff.h"
#include "kinds/plan_local.h"
#include "morvel/utils/format.h"

namespace local {

using corebottom::PlanAction;

// Directory and path are asked for in one call, and the answers come back in that order. An error
// ends the examination early, while a refusal is only kept, for FileRefusal and PlanFile to
// report.
FileExamined ExamineFile(Machine& m, const std::string& path, const OwnerNames& names, bool readContent) {
  FileExamined f;
  const std::string dir = std::filesystem::path(path).parent_path().string();
  std::vector<Entry> entries = m.ExamineEach({dir, path});
  f.dir = entries[0];
  f.entry = entries[1];
  f.error = !f.dir.error.empty() ? f.dir.error : f.entry.error;
  if (!f.error.empty()) return f;
  f.refusal = m.WriteRefusal(path, f.dir);
  if (names.Any()) {
    f.owners = m.LookUpOwners(names.owner, names.group);
    if (!f.owners.error.empty()) {
      f.error = f.owners.error;
      return f;
    }
  }
  if (readContent && f.entry.kind == Entry::Kind::File) {
    Content c = m.ReadSmallFile(path);
    f.error = c.error;
    if (c.present) f.content = c.content;
  }
  return f;
}

std::string FileRefusal(const std::string& path, const FileExamined& f) {
  if (!f.refusal.empty()) return f.refusal;
  if (f.entry.kind == Entry::Kind::Directory) return path + " exists and is a directory, not a file";
  return "";
}

namespace {

std::string Bytes(size_t n) { return utils::Sprintf(n == 1 ? "%d byte" : "%d bytes", {static_cast<int64_t>(n)}); }

corebottom::Change Stop(const std::string& why) {
  corebottom::Change change;
  change.Action = PlanAction::CHANGE;
  change.Lists.push_back({"the update would stop with", {why}, 1});
  return change;
}

}  // namespace

// An update needs an examination made with readContent: content left unread compares as different
// from any text, so an identical file would be planned as changed.
corebottom::Change PlanFile(const Machine& machine, const FilePlanInput& file, const FileExamined& f,
                            const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  const std::string key = machine.LedgerKey(file.path);
  const bool gone = PlannedRemoved(key);
  if (question.TearDown) {
    if (file.teardown != "delete" || gone || f.entry.kind == Entry::Kind::Missing ||
        f.entry.kind == Entry::Kind::Directory)
      return change;
    change.Action = PlanAction::REMOVE;
    change.Fields.push_back({"path", file.path, std::nullopt});
    PlanRemoved(key);
    return change;
  }
  const std::string dir = std::filesystem::path(file.path).parent_path().string();
  if (!f.refusal.empty()) return Stop(f.refusal);
  if (f.dir.kind == Entry::Kind::Missing && !PlannedCreated(machine.LedgerKey(dir)))
    return Stop("cannot write " + file.path + ": " + dir + " does not exist");
  if (f.entry.kind == Entry::Kind::Directory && !gone) return Stop("cannot write " + file.path + ": a directory is in the way");
  // A path that an earlier line removes, or one that holds a link, is planned like a new file: the
  // empty Entry keeps the old owner out of the comparisons.
  const bool fresh = gone || f.entry.kind != Entry::Kind::File;
  Entry now = fresh ? Entry{} : f.entry;
  const Attributes attrs = AttributesOn(&f.owners, file.names, file.bits);
  if (file.names.Any()) {
    const std::string refused = OwnerRefusal(file.path, now, f.owners, attrs);
    if (!refused.empty()) return Stop(refused);
  }
  if (fresh) {
    change.Action = PlanAction::CREATE;
    change.Fields.push_back({"path", std::nullopt, file.path});
    if (f.entry.kind == Entry::Kind::Link && !gone) change.Fields.push_back({"replaces the link to", f.entry.target, std::nullopt});
    change.Fields.push_back({"content", std::nullopt, Bytes(file.content.size())});
    if (file.bits) change.Fields.push_back({"mode", std::nullopt, OctalMode(*file.bits)});
    PlanOwnerFields(now, attrs, change);
    return change;
  }
  if (f.content != file.content) {
    const size_t before = f.content ? f.content->size() : 0;
    // Equal sizes need the extra words: 12 bytes replaced by 12 others would otherwise read "12
    // bytes" on both sides.
    change.Fields.push_back(
        {"content", Bytes(before), before == file.content.size() ? Bytes(before) + ", other bytes" : Bytes(file.content.size())});
    if (question.Diff) change.Diffs.push_back(content::FileDiff(file.path, f.content.value_or(""), file.content));
  }
  // The mask drops file type bits, so 0100644 compares as 0644, and keeps setuid, setgid and
  // sticky.
  if (file.bits && (f.entry.bits & 07777) != *file.bits)
    change.Fields.push_back({"mode", OctalMode(f.entry.bits), OctalMode(*file.bits)});
  PlanOwnerFields(now, attrs, change);
  if (!change.Fields.empty()) change.Action = PlanAction::CHANGE;
  return change;
}

}  // namespace local
