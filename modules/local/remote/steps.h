// The remote steps of the local kinds on one machine: each is one ssh invocation of our fixed
// helper program, with every operand quoted. Thread-safe per machine (see Connection).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "connection.h"
#include "parallel.h"

namespace remote {

// What a step did: the changes, as log texts, or why it failed.
struct StepResult {
  std::string error;                 // empty on success
  std::vector<std::string> changes;  // e.g. "created the directory /srv/site"
  std::vector<std::string> notes;    // logged too, but the machine is not changed by them
};

// What a Directory finds.
struct DirState {
  enum Kind { Missing, Directory, NotDirectory } kind = Missing;
  unsigned mode = 0;
  std::string error;
};

// The helper program, for tests that want to run it locally.
const char* HelperProgram();

// What is at path, never following a link (the helper's examine).
struct EntryLook {
  enum Kind { Missing, Directory, File, Link, Other } kind = Missing;
  unsigned bits = 0;
  unsigned uid = 0;
  unsigned gid = 0;
  std::string target;  // a link's
  std::string error;
};
EntryLook ExamineEntry(Connection& c, const std::string& path);
// The same for each path, in order, in one step (every answer has the error when it failed).
std::vector<EntryLook> ExamineEntries(Connection& c, const std::vector<std::string>& paths);

// ExamineEntry as a Directory sees it: a link or anything else but a directory is NotDirectory.
DirState ExamineDirectory(Connection& c, const std::string& path);
// Whether anything (even a dangling link) is at path; error set when the machine failed.
StepResult Exists(Connection& c, const std::string& path, bool& exists);
// Creates every missing level; sets the mode bits when hasMode and they differ.
StepResult EnsureDirectory(Connection& c, const std::string& path, bool hasMode, unsigned mode);
// how is "empty" or "delete"; delete keeps every mount point inside (another file system or a
// bind mount) and the directories that lead to it, each with a note.
StepResult RemoveDirectory(Connection& c, const std::string& path, const std::string& how);
// Writes content to dir/name atomically under the lock of dir (a dir that is a link is refused);
// identical content is left alone, compared before anything is created, and so is anything at
// all at the path when onlyWhereMissing. A replaced file keeps its mode, owner, ACL and extended
// attributes; a new one gets 0644. The temporary is named ".morvel-" 12 letters or digits
// ".tmp", as the local module names its own; those an interrupted write left in dir (and the
// file's ".NAME.morvel-XXXXXX" of earlier versions) are removed first, each a change.
StepResult WriteFile(Connection& c, const std::string& dir, const std::string& name, const std::string& content,
                     bool& written, bool onlyWhereMissing = false);
StepResult RemoveFile(Connection& c, const std::string& path);
// Sets the permission bits of what is at path (a link is refused) when they differ.
StepResult SetMode(Connection& c, const std::string& path, unsigned mode);

// The tree of one pour: the files and sub-directories that rsync sends, relative to source.
// Only these names are sent (rsync's --files-from), whatever else source holds, and a symbolic
// link among them is sent as the file it points to.
struct PourTree {
  std::string root;    // the destination, cleaned and absolute
  std::string source;  // where the names are read: the source tree itself, or a staging folder
  std::vector<std::string> dirs;  // parents first
  std::vector<std::string> files;
  bool fixedMode = false;  // every file poured gets exactly mode, an unchanged one included
  unsigned mode = 0;
  // The umask of this machine: a new file gets the source's bits without these, a new directory
  // 0777 without them, as a local pour would make them (and then the machine's own umask takes
  // its bits too); with fixedMode a new file gets mode. -1: the bits source has.
  int localUmask = -1;
  // rsync's filter arguments (--exclude=..., --filter=- /NAME): names they match are neither
  // sent nor removed. With prune, rsync sends the whole of source (-r, whatever the filters
  // leave) and removes what it does not have (--delete), never on another file system of the
  // machine (-x).
  std::vector<std::string> filters = {};
  bool prune = false;
  // When set, an absolute directory on the machine (a release's current tree): a file identical
  // to its file there is a hard link to it, as rsync's --link-dest makes.
  std::string linkDest = {};
  // The owner and group every file poured gets, an unchanged one included (names or numbers,
  // looked up on the machine; empty: kept, a new file this user's).
  std::string owner{};
  std::string group{};
};

// What one pour did on one machine.
struct PourResult {
  std::string error;
  int written = 0;
  int unchanged = 0;
  size_t bytes = 0;
  std::vector<std::string> modesSet;   // unchanged files that got the fixed mode
  std::vector<std::string> ownersSet;  // unchanged files that got the owner or group
  std::vector<std::string> leftovers;  // temporaries of interrupted runs removed (full paths)
  std::vector<std::string> removed;    // what a prune removed, relative to the root
};
// Sends the tree into its root over rsync, under the lock of root, after refusing links and
// non-directories where directories go and removing the temporaries interrupted runs left in
// the directories it writes (see IsPourLeftover); then, with a fixed mode, sets it where it
// differs. A lock held elsewhere is logged at once with its holder, as locally, and waited for.
// One remote session (the rsync) when no candidate for a leftover is there, two when one is
// (the receive step names them and ends, and runs again with those this pour removes), and
// one more with a fixed mode.
PourResult Pour(Connection& c, const PourTree& tree);

// The rsync pattern that matches exactly the name relative to a transfer's root: anchored at
// the root, and with a wildcard character in it ("*", "?", "[") each of those and every
// backslash escaped, as rsync reads a backslash as an escape only then.
std::string AnchoredPattern(const std::string& relative);

// What the machine found at a candidate for a leftover: a regular file of this user with one
// link and the bits 0600, or a symbolic link of this user.
enum class LeftoverKind { kFile, kLink };

// Whether relative, a candidate below tree.root, is a temporary that an interrupted run left:
// in the root or a directory of the tree, never a name the tree holds, and named as the local
// module's (".morvel-" 12 letters or digits ".tmp", the only name under which a temporary link
// is ever made), or, for a file, as rsync's temporary of a file the tree holds in that
// directory (".NAME.XXXXXX", NAME cut to 246 bytes for a longer one, as rsync does) or as
// earlier versions named a policy write's (".NAME.morvel-XXXXXX").
bool IsPourLeftover(const PourTree& tree, const std::string& relative, LeftoverKind kind = LeftoverKind::kFile);

// What a program run on the machine did (the helper's run step).
struct ProgramRun {
  std::string error;      // it could not be run: the connection failed, or there is no such program
  int status = -1;        // its exit status (128 + N: ended by signal N)
  bool timedOut = false;  // ended at its limit
  std::string output;     // its standard output and error together, in order
};
// Runs argv on the machine in "/", with nothing on its standard input and exactly env (NAME,
// VALUE pairs, names checked by the caller) as its environment: env goes on the step's standard
// input, never on a command line. timeout in seconds (0: none), after which its process group
// gets SIGTERM, and SIGKILL 2 s later.
ProgramRun RunProgram(Connection& c, const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env, double timeout);

// What plans ask: the same steps in their --look mode, changing nothing on the machine.

// What EnsureDirectory would find: the first missing level (0: none), the first level that is
// not a directory (0: none), and the bits of the path when every level exists.
struct DirLook {
  int missingLevel = 0;
  int blockedLevel = 0;
  unsigned mode = 0;
  std::string error;
};
DirLook LookAtDirectory(Connection& c, const std::string& path);

// What RemoveDirectory would find: the entries of the tree, relative to path and sorted.
struct TreeLook {
  enum Kind { Missing, Directory, NotDirectory } kind = Missing;
  std::vector<std::string> entries;
  std::vector<std::string> mounts;  // mount points below the path, absolute: a teardown keeps them
  std::string error;
};
TreeLook LookAtTree(Connection& c, const std::string& path);

// The content of the file at path (present false when nothing is there).
struct FileLook {
  bool present = false;
  std::string content;
  std::string error;
};
FileLook LookAtFile(Connection& c, const std::string& path);

// What Pour would do, by rsync --dry-run through the same helper and lock: the directories it
// would create and the files it would write (relative to the root, in rsync's order), and with
// a fixed mode the unchanged files whose bits would be set. The root must exist on the machine.
struct PourLook {
  std::string error;      // the connection failed
  std::string stop;       // the pour would stop with this
  std::vector<std::string> created;
  std::vector<std::string> written;
  std::vector<std::string> modesSet;
  std::vector<std::string> ownersSet;  // unchanged files whose owner or group would be set
  std::vector<std::string> leftovers;  // temporaries of interrupted runs it would remove
  std::vector<std::string> removed;    // what a prune would remove, relative to the root
  // Files it would replace that have a POSIX ACL or extended attributes, which the new file
  // does not get (rsync renames a new file over the old one).
  std::vector<std::string> losingAttributes;
};
PourLook LookAtPour(Connection& c, const PourTree& tree);

// ---- Releases (the helper's releases, switch and check steps) ----

// What a release root holds, in one step: what ROOT, ROOT/current and ROOT/releases are (never
// following a link; kind as EntryLook's, and a link's target), and the directories in
// ROOT/releases (links left out), sorted.
struct ReleasesLook {
  EntryLook root, current, releases;  // kind and target only
  std::vector<std::string> names;
  std::string error;
};
ReleasesLook LookAtReleases(Connection& c, const std::string& root);
// Finishes ROOT/releases/NAME.unfinished when it is there ("finished the release PATH"), then
// points ROOT/current at releases/NAME ("switched ROOT/current to releases/NAME"), under the
// lock of ROOT.
StepResult SwitchRelease(Connection& c, const std::string& root, const std::string& name);
// Runs argv on the machine with seconds to finish: its status (124: out of time) and output;
// error when the step itself could not run.
struct CheckResult {
  int status = -1;
  std::string output;
  std::string error;
};
CheckResult RunCheck(Connection& c, const std::vector<std::string>& argv, int seconds);
// ---- Files, links and owners ----
// Runs the helper's step operands[0] (owners, setattrs, putfile, link or unlink) with input on
// its standard input (never on a command line); a step that takes the lock of a directory names
// it as lockDir. The answer is the step's lines, in order, as changes (their meaning is the
// step's, see helper.sh); a failure is the error.
StepResult FileStep(Connection& c, const std::vector<std::string>& operands, const std::string& input = "",
                    const std::string& lockDir = "");

}  // namespace remote
