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
#include <utility>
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
    bool pathless = false;  // a change of no path (Did): not recorded, but not a note either
    bool IsChange() const { return recorded.has_value() || pathless; }
  };
  std::vector<Line> lines;
  std::string error;

  void Change(std::string text, corebottom::PathChange kind, std::string path) {
    lines.push_back({std::move(text), kind, std::move(path)});
  }
  void Note(std::string text) { lines.push_back({std::move(text), std::nullopt, ""}); }
  // A change that concerns no path (a program that ran): logged and counted as a change, never
  // recorded for a path.
  void Did(std::string text) { lines.push_back({std::move(text), std::nullopt, "", true}); }
  bool Changed() const {
    for (const Line& l : lines)
      if (l.IsChange()) return true;
    return false;
  }
};

// A program to run on a machine: its argument vector (never read by a shell; the first word is
// a path, or a name looked up in the PATH of env), run in "/" with nothing on its standard
// input and exactly env as its environment (NAME, VALUE pairs; names are checked by the caller:
// letters, digits and "_", not starting with a digit).
struct Program {
  std::vector<std::string> argv;
  std::vector<std::pair<std::string, std::string>> env;
  double timeout = 0;  // seconds; 0: none. Then its process group gets SIGTERM, and SIGKILL 2 s later
};

// How a program ended: its exit status (128 + N when signal N ended it) and what it wrote on its
// standard output and error together, in order (the last kOutputKept bytes; dropped says how
// many came before them); or why it could not be run at all.
struct Ran {
  static constexpr size_t kOutputKept = 256 * 1024;
  int status = -1;
  bool timedOut = false;  // it was ended at its timeout (status then says nothing)
  std::string output;
  size_t dropped = 0;
  std::string error;  // it could not be run: the program is not found, the machine is unreachable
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

// ---- Releases (release/layout.h names their layout) ----

// What a release root holds, never following a link.
struct ReleaseRoot {
  Entry root;                      // ROOT
  Entry current;                   // ROOT/current
  Entry releases;                  // ROOT/releases
  std::vector<std::string> names;  // the directories in ROOT/releases (links left out), sorted
  std::string error;
};

// What a check did on a machine.
struct CheckRun {
  int status = -1;        // its exit status (128 + N: killed by signal N)
  bool timedOut = false;  // it ran out of time and was ended
  std::string output;     // its standard output and error
  std::string error;      // it could not be run (the machine could not be reached)
};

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

  // Runs program and waits for it (or its timeout). A stop signal ends it (and its process
  // group) at once; its answer then says so.
  virtual Ran RunProgram(const Program& program) = 0;
  // ---- Releases ----
  // Examine: ROOT, ROOT/current and ROOT/releases, and the directories in it.
  virtual ReleaseRoot ExamineReleases(const std::string& root) = 0;
  // Act, under the lock of ROOT: makes ROOT/releases/NAME live. When "NAME.unfinished" is there
  // it is made durable and renamed to NAME first (a change "finished the release ..."); then
  // ROOT/current is replaced by a link to releases/NAME, made under a temporary name and renamed
  // over it, and ROOT is made durable (a change "switched ROOT/current to releases/NAME"). A
  // current that already names it is left alone; one that is not a link is refused.
  virtual Done SwitchRelease(const std::string& root, const std::string& name) = 0;
  // Runs argv (never through a shell) with at most seconds to finish; its answer says how it
  // ended. Changes nothing the module knows of.
  virtual CheckRun RunCheck(const std::vector<std::string>& argv, int seconds) = 0;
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
