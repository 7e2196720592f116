/*
 * Translates the answers of the remote step calls into the types that Place works with. Each
 * method makes at most one such call on this machine's connection and copies its error across
 * instead of stopping, which leaves the handling of a failure to Place. Acts pass through
 * FromStep, examines fill their own type, and WriteRefusal judges an Entry it is given without
 * asking the machine.
 */
#include "place/remote_machine.h"

#include <filesystem>

#include "kinds/plan_local.h"
#include "remote/steps.h"

namespace local {

Done RemoteMachine::FromStep(const remote::StepResult& r) {
  Done done;
  for (const std::string& note : r.notes) done.Note(note);
  // A StepResult holds only texts, so these changes carry an empty path and the kind CHANGED
  // whatever the step did.
  for (const std::string& change : r.changes) done.Change(change, corebottom::PathChange::CHANGED, "");
  done.error = r.error;
  return done;
}

std::string RemoteMachine::LedgerKey(const std::string& path) const { return MachinePath(Name(), path); }

// Gives one entry per look, in the order received; Examine relies on a single path yielding at
// least one.
std::vector<Entry> RemoteMachine::ExamineEach(const std::vector<std::string>& paths) {
  std::vector<Entry> entries;
  for (const remote::EntryLook& look : remote::ExamineEntries(connection(), paths)) {
    // Indexed by look.kind, so the order must follow its numbering: 0 is Missing, 3 is Link. A new
    // kind needs a new element here.
    static constexpr Entry::Kind kKinds[] = {Entry::Kind::Missing, Entry::Kind::Directory, Entry::Kind::File,
                                             Entry::Kind::Link, Entry::Kind::Other};
    Entry& entry = entries.emplace_back();
    entry.kind = kKinds[look.kind];
    entry.bits = look.bits;
    entry.uid = look.uid;
    entry.gid = look.gid;
    entry.target = look.target;
    entry.error = look.error;
  }
  return entries;
}

Levels RemoteMachine::ExamineLevels(const std::string& path) {
  remote::DirLook look = remote::LookAtDirectory(connection(), path);
  return {look.missingLevel, look.blockedLevel, look.mode, look.error};
}

Tree RemoteMachine::ExamineTree(const std::string& path) {
  remote::TreeLook look = remote::LookAtTree(connection(), path);
  Tree tree;
  tree.kind = look.kind == remote::TreeLook::Missing     ? Tree::Kind::Missing
              : look.kind == remote::TreeLook::Directory ? Tree::Kind::Directory
                                                         : Tree::Kind::NotDirectory;
  tree.entries = std::move(look.entries);
  tree.mounts = std::move(look.mounts);
  tree.error = look.error;
  return tree;
}

Content RemoteMachine::ReadSmallFile(const std::string& path) {
  remote::FileLook look = remote::LookAtFile(connection(), path);
  return {look.present, look.content, look.error};
}

// dir must be the entry of file's parent directory. A missing parent is no refusal. With a regular
// file at /etc/app, writing /etc/app/x.conf gives "cannot write /etc/app/x.conf: /etc/app is not a
// directory".
std::string RemoteMachine::WriteRefusal(const std::string& file, const Entry& dir) const {
  // As the helper's write says it.
  const std::string path = std::filesystem::path(file).parent_path().string();
  if (dir.kind == Entry::Kind::Link) return path + " is a symbolic link; refusing to follow it";
  if (dir.kind == Entry::Kind::Missing || dir.kind == Entry::Kind::Directory) return "";
  return "cannot write " + file + ": " + path + " is not a directory";
}

Done RemoteMachine::WriteFile(const std::string& path, const std::string& content, bool onlyWhereMissing,
                              const std::string& changeText, corebottom::PathChange) {
  std::filesystem::path p(path);
  bool written = false;
  remote::StepResult r = remote::WriteFile(connection(), p.parent_path().string(), p.filename().string(), content,
                                           written, onlyWhereMissing);
  // changeText is added only when the step reports a write, so a file left alone yields no change.
  // The PathChange argument is unused, as FromStep sets the kind.
  if (written) r.changes.push_back(changeText);
  return FromStep(r);
}

}  // namespace local
