// One machine the kinds act on: this one, or one machine of a host group. Every operation a
// kind needs is one virtual function here, answering a value: what was there (an examine), or
// what changed and what went wrong (an act). A machine never stops the run and never logs what
// it did: the Place (place.h) logs, records and reports the answers. (Two things are said as
// they happen, since they are about waiting or keeping, not about a change: a lock held by
// another process, and on this machine a mount point a tree removal keeps.)
//
// Adding an operation: one pure virtual function here; its implementation on this machine in
// this_machine.{h,cc} (over fs/ and pour/lock.h) and on a remote one in remote_machine.{h,cc}
// (one step of remote/steps.h, with its case in remote/helper.sh); and its rows in
// machine_contract.h, which both implementations must pass.
//
// Threads: a group's machines are examined and acted on by the fan-out's workers, one machine
// each (remote/fleet.h); an operation touches nothing but its own machine.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <vector>

#include "ostrel/corebottom/record.h"

namespace local {

// What is at a path, as lstat sees it (a link is never followed).
struct Entry {
  enum class Kind { Missing, Directory, File, Link, Other };
  Kind kind = Kind::Missing;
  unsigned bits = 0;  // the permission bits (07777)
  uid_t uid = 0;
  gid_t gid = 0;
  std::string target;  // a link's target
  std::string error;   // why it could not be examined (then the rest says nothing)
};

// The levels of a directory path as making it would find them: the first missing level (1: "/a"
// of "/a/b"; 0: every level exists), the first level that is there but is not a directory
// (0: none), and the bits of the path when every level exists.
struct Levels {
  int missingLevel = 0;
  int blockedLevel = 0;
  unsigned bits = 0;
  std::string error;
};

// What a teardown of a directory tree would find.
struct Tree {
  enum class Kind { Missing, Directory, NotDirectory };
  Kind kind = Kind::Missing;
  bool mountPoint = false;           // a file system is mounted at the path itself
  std::vector<std::string> entries;  // relative to the path, sorted
  std::vector<std::string> mounts;   // mount points below the path, absolute, sorted
  std::string error;
};

// What a small file holds.
struct Content {
  bool present = false;  // something (even a link) is at the path
  std::string content;
  std::string error;
};

// What an act did, in order: each change (logged and recorded) or note (logged only), and the
// failure that ended it (empty: none). Texts are without any "local: " prefix: the Place adds
// it, and the machine's name on a group.
struct Done {
  struct Line {
    std::string text;
    std::optional<corebottom::PathChange> recorded;  // a change, recorded for path; none: a note
    std::string path;
  };
  std::vector<Line> lines;
  std::string error;

  void Change(std::string text, corebottom::PathChange kind, std::string path) {
    lines.push_back({std::move(text), kind, std::move(path)});
  }
  void Note(std::string text) { lines.push_back({std::move(text), std::nullopt, ""}); }
  bool Changed() const {
    for (const Line& l : lines)
      if (l.recorded) return true;
    return false;
  }
};

// Owners as a machine names them: the numbers of a line's owner and group (each given as a
// name, looked up on the machine, or as a number), and who the kinds act as there, to tell
// whether a change of owner may be made.
struct Owners {
  std::optional<uid_t> uid;  // unset: the line names no owner
  std::optional<gid_t> gid;  // unset: the line names no group
  uid_t self = 0;            // the user the machine's operations run as
  std::vector<gid_t> groups; // its groups
  std::string error;         // an unknown name, or why the machine could not be asked
};

// What a line sets of a file, a directory or a link besides its content: each part unset is
// kept as it is (a new file: the default). The names are those the line gave (a name or a
// number), for the messages.
struct Attributes {
  std::optional<unsigned> bits;
  std::optional<uid_t> uid;
  std::optional<gid_t> gid;
  std::string ownerName;
  std::string groupName;

  bool Any() const { return bits || uid || gid; }
};

// How a directory tree is removed: "empty" (only when it is empty) or "delete" (everything in it
// but the mount points and the directories leading to them).
enum class TreeRemoval { Empty, Delete };

class Machine {
 public:
  virtual ~Machine() = default;

  // "" for this machine; "GROUP ADDRESS" for a machine of a group (as its log lines name it).
  virtual std::string Name() const = 0;
  // The key of path on this machine in the plan ledger (kinds/plan_local.h): the path itself
  // here, apart from every other machine's on a group.
  virtual std::string LedgerKey(const std::string& path) const = 0;

  // Examine: change nothing.
  virtual Entry Examine(const std::string& path) = 0;
  // Examine of each path, in order (one step on a remote machine).
  virtual std::vector<Entry> ExamineEach(const std::vector<std::string>& paths) {
    std::vector<Entry> entries;
    for (const std::string& path : paths) entries.push_back(Examine(path));
    return entries;
  }
  virtual Levels ExamineLevels(const std::string& path) = 0;
  virtual Tree ExamineTree(const std::string& path) = 0;
  virtual Content ReadSmallFile(const std::string& path) = 0;

  // Why WriteFile would refuse to write file, its directory examined as dir (Examine), in this
  // machine's words; empty when it would not (the directory is there or missing). A kind asks
  // this when it examines, so that a line is refused before anything is written.
  virtual std::string WriteRefusal(const std::string& file, const Entry& dir) const = 0;

  // Act. Paths are absolute and cleaned.
  // Makes every missing level of path (each a change "created the directory LEVEL"), then sets
  // the bits when hasBits and they differ ("set the mode of PATH to BITS"). Where the machine
  // keeps locks for the run (this one), the directory is locked for the rest of the run.
  virtual Done MakeDirectory(const std::string& path, bool hasBits, unsigned bits) = 0;
  // Sets the permission bits of the entry at path (never through a symbolic link: a link there
  // is refused) when they differ: a change "set the mode of PATH to BITS".
  virtual Done SetBits(const std::string& path, unsigned bits) = 0;
  // Locks the destination directory at path against other runs (see pour/lock.h): on this
  // machine for the rest of the run; on a remote machine every step that changes a directory
  // takes its lock for the length of the step, so there is nothing to hold. No change.
  virtual Done Lock(const std::string& path) = 0;
  // Writes content to path atomically under the lock of its directory: identical content leaves
  // the file untouched; a replaced file keeps its mode and owner (and its ACL and extended
  // attributes); onlyWhereMissing leaves anything already at the path alone. When the file was
  // written, the change says changeText, recorded as kind.
  virtual Done WriteFile(const std::string& path, const std::string& content, bool onlyWhereMissing,
                         const std::string& changeText, corebottom::PathChange kind) = 0;
  // Removes the file at path (nothing there: no change).
  virtual Done RemoveFile(const std::string& path) = 0;
  // Removes the directory tree at path as how says (nothing there: no change), under its lock.
  virtual Done RemoveTree(const std::string& path, TreeRemoval how) = 0;

  // ---- Files, links and owners ----
  // The numbers of owner and group (either may be empty: not asked) as this machine knows the
  // names, and who acts here. An unknown name is the error ("unknown user NAME", "unknown group
  // NAME"). Changes nothing.
  virtual Owners LookUpOwners(const std::string& owner, const std::string& group) = 0;
  // Writes content to path as WriteFile does (changeText when written, "created PATH" or "wrote
  // PATH"), the file getting attrs: a new or replaced file gets them before it is renamed into
  // place (the parts unset kept from the file it replaces), an unchanged one in place, each a
  // change ("set the mode of PATH to 0640", "set the owner of PATH to NAME", "set the group of
  // PATH to NAME"). A link at the path is replaced, never followed; a directory is the error.
  virtual Done PutFile(const std::string& path, const std::string& content, const Attributes& attrs) = 0;
  // Gives what is at path attrs where they differ, each a change as PutFile says it, never
  // through a symbolic link (a link gets its own owner; bits are not asked of a link).
  virtual Done SetAttributes(const std::string& path, const Attributes& attrs) = 0;
  // Makes path a symbolic link to target, under a temporary name renamed over the old link
  // ("created the link PATH to TARGET", "changed the link PATH to TARGET"), then gives the link
  // attrs' owner and group. A link already to target is left alone. Anything else at the path is
  // the error, naming it: "PATH exists and is a file (or directory), not a link".
  virtual Done PutLink(const std::string& path, const std::string& target, const Attributes& attrs) = 0;
  // Removes the link at path, never what it points to ("removed the link PATH"); nothing there:
  // no change; anything else there is kept, with a note.
  virtual Done RemoveLink(const std::string& path) = 0;
};

}  // namespace local
