#include "steps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <set>
#include <sstream>

#include "helper_program.h"
#include "morvel/utils/log.h"
#include "quote.h"

namespace remote {

namespace {

std::string Octal(unsigned mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", mode & 07777);
  return text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(line);
  return lines;
}

// The mark of a step that found its lock held (see the helper's --no-wait; it exits with 75).
constexpr char kBusyMark[] = "morvel-busy: ";

// Who holds the lock, when r is a step (or an rsync through the helper) that found it held.
std::string BusyHolder(const ProcessResult& r) {
  std::istringstream in(r.err);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(kBusyMark, 0) == 0) return line.substr(sizeof kBusyMark - 1);
  return "";
}

// Says at once, as a local run does, that machine c waits for the lock of dir. Called from the
// fan-out's workers, which log nothing else while they run.
void LogWaiting(Connection& c, const std::string& dir, const std::string& holder) {
  static std::mutex* lock = new std::mutex;
  std::lock_guard<std::mutex> hold(*lock);
  utils::Logf("local: %s: waiting for %s: %s is changing it", {c.Name(), dir, holder});
}

// Runs argv, built by make(wait), first without waiting for the lock of lockDir (when given):
// a lock held elsewhere is told with its holder, and then the step runs again, waiting.
template <class Make, class Run>
ProcessResult RunLocking(Connection& c, const std::string& lockDir, Make make, Run run) {
  if (lockDir.empty()) return run(make(true));
  ProcessResult r = run(make(false));
  std::string holder = BusyHolder(r);
  if (holder.empty()) return r;
  LogWaiting(c, lockDir, holder);
  return run(make(true));
}

// Whether a step changes the machine, or only says what it would find and do (the helper's
// --look, which plans use).
enum class StepMode { kAct, kLook };

// Runs one helper step (operands: its name and operands); on failure the reason is the
// helper's (or ssh's) last line. A step that takes the lock of a directory names it as lockDir.
ProcessResult Step(Connection& c, std::vector<std::string> operands, std::string& error,
                   const std::string& input = "", const std::string& lockDir = "", StepMode mode = StepMode::kAct) {
  ProcessResult r;
  error = c.Open();
  if (!error.empty()) return r;
  auto make = [&](bool wait) {
    std::vector<std::string> argv = {"sh", "-c", StepProgram(operands[0]), "morvel"};
    if (!wait) argv.push_back("--no-wait");
    if (mode == StepMode::kLook) argv.push_back("--look");
    argv.insert(argv.end(), operands.begin(), operands.end());
    return argv;
  };
  r = RunLocking(c, lockDir, make, [&](const std::vector<std::string>& argv) { return c.Run(argv, input); });
  if (!r.Ok()) {
    error = LastLine(r.err);
    if (error.empty()) error = "the remote step " + operands[0] + " exited with status " + std::to_string(r.status);
  }
  return r;
}

// A step in its --look mode, which changes nothing and takes no lock.
ProcessResult Look(Connection& c, std::vector<std::string> operands, std::string& error, const std::string& input = "") {
  return Step(c, std::move(operands), error, input, "", StepMode::kLook);
}

// The first levels of an absolute, cleaned path: level 2 of "/a/b/c" is "/a/b".
std::string Level(const std::string& path, int level) {
  size_t at = 0;
  for (int i = 0; i < level && at != std::string::npos; i++) at = path.find('/', at + 1);
  return path.substr(0, at);
}

}  // namespace

const char* HelperProgram() { return kHelperProgram; }

EntryLook ExamineEntry(Connection& c, const std::string& path) { return ExamineEntries(c, {path})[0]; }

std::vector<EntryLook> ExamineEntries(Connection& c, const std::vector<std::string>& paths) {
  std::vector<EntryLook> looks(paths.size());
  std::string error;
  std::vector<std::string> operands = {"examine"};
  operands.insert(operands.end(), paths.begin(), paths.end());
  ProcessResult r = Step(c, operands, error);
  std::vector<std::string> lines = error.empty() ? Lines(r.out) : std::vector<std::string>{};
  size_t at = 0;
  for (size_t i = 0; i < paths.size() && error.empty(); i++) {
    EntryLook& look = looks[i];
    std::istringstream answer(at < lines.size() ? lines[at++] : "");
    std::string kind, bits;
    answer >> kind >> bits >> look.uid >> look.gid;
    if (kind == "missing") continue;
    const bool parsed = !answer.fail();
    look.bits = static_cast<unsigned>(std::strtoul(bits.c_str(), nullptr, 8));
    if (parsed && kind == "dir") {
      look.kind = EntryLook::Directory;
    } else if (parsed && kind == "file") {
      look.kind = EntryLook::File;
    } else if (parsed && kind == "other") {
      look.kind = EntryLook::Other;
    } else if (parsed && kind == "link" && at < lines.size()) {
      look.kind = EntryLook::Link;
      look.target = lines[at++];
    } else {
      error = "cannot examine " + paths[i] + ": unexpected answer \"" + LastLine(r.out) + "\"";
    }
  }
  if (!error.empty())
    for (EntryLook& look : looks) look = EntryLook{EntryLook::Missing, 0, 0, 0, "", error};
  return looks;
}

DirState ExamineDirectory(Connection& c, const std::string& path) {
  EntryLook look = ExamineEntry(c, path);
  DirState state;
  state.error = look.error;
  if (look.kind == EntryLook::Directory) {
    state.kind = DirState::Directory;
    state.mode = look.bits;
  } else if (look.kind != EntryLook::Missing) {
    state.kind = DirState::NotDirectory;
  }
  return state;
}

StepResult Exists(Connection& c, const std::string& path, bool& exists) {
  EntryLook look = ExamineEntry(c, path);
  exists = look.error.empty() && look.kind != EntryLook::Missing;
  StepResult result;
  result.error = look.error;
  return result;
}

StepResult EnsureDirectory(Connection& c, const std::string& path, bool hasMode, unsigned mode) {
  StepResult result;
  ProcessResult r = Step(c, {"mkdirs", path, hasMode ? Octal(mode) : ""}, result.error);
  for (const std::string& line : Lines(r.out)) {
    if (line.rfind("created ", 0) == 0)
      result.changes.push_back("created the directory " + Level(path, std::atoi(line.c_str() + 8)));
    if (line == "mode") result.changes.push_back("set the mode of " + path + " to " + Octal(mode));
  }
  return result;
}

StepResult RemoveDirectory(Connection& c, const std::string& path, const std::string& how) {
  StepResult result;
  ProcessResult r = Step(c, {"rmdir", path, how}, result.error, "", path);
  std::string answer = LastLine(r.out);
  if (answer == "removed")
    result.changes.push_back(how == "empty" ? "removed the empty directory " + path
                                            : "removed " + path + " and everything in it");
  // A mount point inside (another file system, or a bind mount) is kept with what leads to it.
  for (const std::string& line : Lines(r.out))
    if (line.rfind("kept ", 0) == 0) result.notes.push_back(line + ": it is a mount point");
  if (answer == "emptied") result.changes.push_back("removed everything in " + path + " but the mount points in it");
  // Keeping a directory that is not empty changes nothing: said, but the machine is unchanged.
  if (answer == "kept") result.notes.push_back("kept " + path + ": it is not empty");
  return result;
}

StepResult WriteFile(Connection& c, const std::string& dir, const std::string& name, const std::string& content,
                     bool& written, bool onlyWhereMissing) {
  StepResult result;
  written = false;
  auto swept = [&](const ProcessResult& r) {
    for (const std::string& line : Lines(r.out))
      if (line.rfind("swept ", 0) == 0)
        result.changes.push_back("removed " + line.substr(6) + ", left behind by an interrupted run");
  };
  // Compared first, creating nothing: an unchanged file costs the machine no temporary file.
  if (!onlyWhereMissing) {
    ProcessResult r = Step(c, {"write", dir, name, "compare"}, result.error, content, dir);
    swept(r);
    if (!result.error.empty() || LastLine(r.out) == "unchanged") return result;
  }
  ProcessResult r = Step(c, {"write", dir, name, onlyWhereMissing ? "missing" : ""}, result.error, content, dir);
  swept(r);
  written = result.error.empty() && LastLine(r.out) == "written";
  return result;
}

StepResult RemoveFile(Connection& c, const std::string& path) {
  StepResult result;
  ProcessResult r = Step(c, {"remove", path}, result.error);
  if (LastLine(r.out) == "removed") result.changes.push_back("removed " + path);
  return result;
}

StepResult SetMode(Connection& c, const std::string& path, unsigned mode) {
  StepResult result;
  ProcessResult r = Step(c, {"chmod", path, Octal(mode)}, result.error);
  if (LastLine(r.out) == "mode") result.changes.push_back("set the mode of " + path + " to " + Octal(mode));
  return result;
}

namespace {

// The --chmod of a pour: the bits a new file and a new directory get before the machine's umask
// takes its own (see PourTree::localUmask); empty when the source's bits stand.
std::string PourChmod(const PourTree& tree) {
  if (tree.localUmask < 0) return "";
  const unsigned mask = static_cast<unsigned>(tree.localUmask) & 0777;
  char dirs[8];
  std::snprintf(dirs, sizeof dirs, "%o", 0777 & ~mask);
  std::string chmod = std::string("D") + dirs;
  if (tree.fixedMode) {
    char bits[8];
    std::snprintf(bits, sizeof bits, "%o", tree.mode & 0777);
    return chmod + ",F" + bits;
  }
  const char* classes = "ugo";
  for (int c = 0; c < 3; c++) {
    const unsigned taken = (mask >> (6 - 3 * c)) & 7;
    if (taken == 0) continue;
    chmod += std::string(",F") + classes[c] + "-";
    if (taken & 4) chmod += 'r';
    if (taken & 2) chmod += 'w';
    if (taken & 1) chmod += 'x';
  }
  return chmod;
}

// The names of the tree as rsync reads them on its standard input (--from0: each ended by a
// NUL). A prune sends the root whole (rsync -r, with the filters) and the files by name
// (--files-from): no directory is named, so that one which is a mount point on the machine is
// neither crossed nor pruned (-x), and a file is sent even from another file system here.
// Otherwise the names are include rules (--include-from), each its AnchoredPattern, a
// directory's with a slash after it: rsync walks the source itself, directory by directory,
// and every name not listed is left out by the --exclude=* after them.
std::string FileList(const PourTree& tree) {
  std::string list;
  if (tree.prune) {
    list = std::string(".", 2);
    for (const std::string& file : tree.files) list += file + '\0';
    return list;
  }
  for (const std::string& dir : tree.dirs) list += AnchoredPattern(dir) + "/" + '\0';
  for (const std::string& file : tree.files) list += AnchoredPattern(file) + '\0';
  return list;
}

// The rsync command of a pour into tree.root, or of its dry run (which compares exactly as the
// pour would and writes nothing). The names come on standard input (FileList): only those are
// sent, read from tree.source where they are (no copy of the tree is made on this machine), a
// symbolic link as the file it points to. rsync's remote program is our helper, which refuses
// links and non-directories where directories go and takes the destination's lock before it
// hands over to rsync itself. Identical files are found by content (no times are sent, so the
// times on the machine say nothing) and left alone; every other file is written to a temporary
// name and renamed into place. Without --perms a new file gets the bits of PourChmod masked by
// the remote umask and a replaced one keeps its mode, as locally.
// leftovers: the leftovers to remove, chosen among the candidates; null: the receive step
// lists the candidates (see Candidates) and, but in a dry run, ends there when it finds any.
std::vector<std::string> RsyncArgv(Connection& c, const PourTree& tree, bool dryRun, bool wait,
                                   const std::vector<std::string>* leftovers) {
  std::vector<std::string> receive = {"sh", "-c", StepProgram("receive"), "morvel"};
  if (!wait) receive.push_back("--no-wait");
  receive.push_back("receive");
  receive.push_back(tree.root);
  receive.push_back(std::to_string(tree.dirs.size()));
  receive.insert(receive.end(), tree.dirs.begin(), tree.dirs.end());
  if (leftovers == nullptr) {
    receive.push_back(dryRun ? "list" : "?");
  } else {
    receive.push_back(std::to_string(leftovers->size()));
    receive.insert(receive.end(), leftovers->begin(), leftovers->end());
  }
  std::vector<std::string> argv = {"rsync"};
  if (dryRun) argv.push_back("--dry-run");
  argv.push_back(tree.prune ? "--files-from=-" : "--recursive");
  for (const char* arg : {"--from0", "--copy-links", "--checksum", "--protect-args", "--omit-dir-times"})
    argv.push_back(arg);
  if (std::string chmod = PourChmod(tree); !chmod.empty()) argv.push_back("--chmod=" + chmod);
  argv.insert(argv.end(), tree.filters.begin(), tree.filters.end());
  if (tree.prune) {
    for (const char* arg : {"--recursive", "--delete", "--one-file-system"}) argv.push_back(arg);
  } else {
    // Only the names listed, and each file itemized, an unchanged one too (so that one gone
    // from the source is told: see Missing).
    for (const char* arg : {"--include-from=-", "--exclude=*", "--itemize-changes", "--itemize-changes"})
      argv.push_back(arg);
  }
  argv.push_back("--out-format=%i %l %n");
  argv.push_back("-e");
  argv.push_back(c.RsyncShell());
  argv.push_back("--rsync-path=" + RemoteCommandLine(receive));
  if (!tree.linkDest.empty()) argv.push_back("--link-dest=" + tree.linkDest);
  argv.push_back(tree.source + "/");
  argv.push_back(c.RsyncTarget(tree.root + "/"));
  return argv;
}

// Why a pour's rsync failed: the helper's own refusal when it made one, else rsync's last word.
std::string RsyncFailure(const PourTree& tree, const ProcessResult& r) {
  std::string why = "cannot copy into " + tree.root + ": " + LastLine(r.err);
  for (const std::string& line : Lines(r.err))
    if (line.rfind("morvel: ", 0) == 0) why = line.substr(8);
  return why;
}

// What rsync's itemized changes (--out-format="%i %l %n", one line each) say it did, or with
// --dry-run would do: the files it sent, with their sizes, and the directories it created, each
// relative to the root, in rsync's order. "<f" is a file sent to the remote side (">f" when
// rsync reports as the receiver), "cd" a directory created; every other line (attributes, or a
// message) says nothing that is counted.
struct Itemized {
  std::vector<std::string> written;
  size_t bytes = 0;
  std::vector<std::string> created;
  std::vector<std::string> removed;  // "*deleting" (--delete): what is removed, without a trailing "/"
};
Itemized ParseItemized(const std::string& out) {
  Itemized itemized;
  for (const std::string& line : Lines(out)) {
    const size_t size = line.find(' ');
    if (size == std::string::npos || size < 2) continue;
    const size_t at = line.find(' ', size + 1);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + 1);
    if (line.rfind("*deleting ", 0) == 0) {
      // "*deleting" fills the field of the changes: the size and the name follow its padding.
      const size_t sizeAt = line.find_first_not_of(' ', 9);
      const size_t nameAt = sizeAt == std::string::npos ? sizeAt : line.find(' ', sizeAt);
      if (nameAt == std::string::npos) continue;
      name = line.substr(nameAt + 1);
      if (!name.empty() && name.back() == '/') name.pop_back();
      itemized.removed.push_back(std::move(name));
      continue;
    }
    if ((line[0] == '<' || line[0] == '>') && line[1] == 'f') {
      itemized.bytes += std::strtoull(line.c_str() + size + 1, nullptr, 10);
      itemized.written.push_back(std::move(name));
    } else if (line[0] == 'c' && line[1] == 'd') {
      if (!name.empty() && name.back() == '/') name.pop_back();
      itemized.created.push_back(std::move(name));
    }
  }
  return itemized;
}

// Why a pour that names its files (not a prune) did not have them all, or "": rsync itemizes
// every file it finds (--itemize-changes twice: an unchanged one too), so one that left the
// source after the copy walked it is a line short. Counted, not matched by name, as rsync
// writes some characters of a name escaped.
std::string Missing(const PourTree& tree, const std::string& out) {
  if (tree.prune) return "";
  size_t files = 0;
  for (const std::string& line : Lines(out))
    if (line.size() >= 2 && line[1] == 'f' && std::strchr("<>.ch", line[0]) != nullptr) files++;
  if (files >= tree.files.size()) return "";
  return "cannot copy into " + tree.root + ": " + std::to_string(tree.files.size() - files) + " of its " +
         std::to_string(tree.files.size()) + " files are no longer in " + tree.source;
}

// Whether text[at, at + n) is letters and digits only, as mktemp's random part is.
bool Random(const std::string& text, size_t at, size_t n) {
  if (at + n > text.size()) return false;
  for (size_t i = at; i < at + n; i++)
    if (!std::isalnum(static_cast<unsigned char>(text[i]))) return false;
  return true;
}

// Gives every file of the tree the tree's fixed mode (or, looking, says which it would give it
// to): the files whose bits it set, relative to the root, leaving out those rsync wrote (their
// bits are new, not set on an unchanged file).
std::vector<std::string> FixModes(Connection& c, const PourTree& tree, StepMode mode,
                                  const std::vector<std::string>& written, std::string& error) {
  std::string names;
  for (const std::string& file : tree.files) names += file + '\0';
  ProcessResult fixed = Step(c, {"fixmodes", tree.root, Octal(tree.mode)}, error, names, "", mode);
  std::vector<std::string> set;
  for (size_t at = 0, end; error.empty() && (end = fixed.out.find('\0', at)) != std::string::npos; at = end + 1) {
    const std::string file = fixed.out.substr(at, end - at);
    if (std::find(written.begin(), written.end(), file) == written.end()) set.push_back(file);
  }
  return set;
}

// Gives every file of the tree the tree's owner and group (or, looking, says which it would),
// as FixModes does the bits: the files it set, leaving out those rsync wrote.
std::vector<std::string> FixOwners(Connection& c, const PourTree& tree, StepMode mode,
                                   const std::vector<std::string>& written, std::string& error) {
  std::string names;
  for (const std::string& file : tree.files) names += file + '\0';
  ProcessResult fixed = Step(c, {"fixowners", tree.root, tree.owner, tree.group}, error, names, "", mode);
  std::vector<std::string> set;
  for (size_t at = 0, end; error.empty() && (end = fixed.out.find('\0', at)) != std::string::npos; at = end + 1) {
    const std::string file = fixed.out.substr(at, end - at);
    if (std::find(written.begin(), written.end(), file) == written.end()) set.push_back(file);
  }
  return set;
}

// Runs the pour's rsync (or its dry run), first without waiting for the lock (see RunLocking).
ProcessResult RunRsync(Connection& c, const PourTree& tree, bool dryRun, const std::vector<std::string>* leftovers) {
  return RunLocking(
      c, tree.root, [&](bool wait) { return RsyncArgv(c, tree, dryRun, wait, leftovers); },
      [&](const std::vector<std::string>& argv) { return RunProcess(argv, FileList(tree)); });
}

}  // namespace

std::string AnchoredPattern(const std::string& relative) {
  if (relative.find_first_of("*?[") == std::string::npos) return "/" + relative;
  std::string escaped = "/";
  for (char c : relative) {
    if (c == '*' || c == '?' || c == '[' || c == '\\') escaped += '\\';
    escaped += c;
  }
  return escaped;
}

// The leftovers of interrupted runs among candidates, relative to the root of tree: the helper
// lists each candidate as its type ("f" or "l"), a space and its name, ended by a NUL.
static std::vector<std::string> ChooseLeftovers(const PourTree& tree, const std::string& candidates) {
  std::vector<std::string> leftovers;
  for (size_t at = 0, end; (end = candidates.find('\0', at)) != std::string::npos; at = end + 1) {
    const std::string entry = candidates.substr(at, end - at);
    if (entry.size() < 3 || entry[1] != ' ' || (entry[0] != 'f' && entry[0] != 'l')) continue;
    const std::string relative = entry.substr(2);
    if (IsPourLeftover(tree, relative, entry[0] == 'l' ? LeftoverKind::kLink : LeftoverKind::kFile))
      leftovers.push_back(relative);
  }
  return leftovers;
}

namespace {

// The mark before the candidates for leftovers that the receive step lists on standard error
// when it was not told which to remove; an empty name ends them.
constexpr char kCandidatesMark[] = "morvel-candidates: ";

// Takes the candidates the receive step listed out of err (so that the rest is rsync's and the
// helper's messages): answers whether there were any, and them (each ended by a NUL).
bool TakeCandidates(std::string& err, std::string& candidates) {
  const size_t mark = err.find(kCandidatesMark);
  if (mark == std::string::npos) return false;
  const size_t from = mark + sizeof kCandidatesMark - 1;
  size_t end = from;
  while (end < err.size() && err[end] != '\0') {
    const size_t nul = err.find('\0', end);
    end = nul == std::string::npos ? err.size() : nul + 1;
  }
  candidates = err.substr(from, end - from);
  err.erase(mark, std::min(err.size(), end + 2) - mark);  // the ending NUL and its newline
  return true;
}

}  // namespace

bool IsPourLeftover(const PourTree& tree, const std::string& relative, LeftoverKind kind) {
  const size_t slash = relative.rfind('/');
  const std::string dir = slash == std::string::npos ? "" : relative.substr(0, slash);
  const std::string name = slash == std::string::npos ? relative : relative.substr(slash + 1);
  const std::string in = dir.empty() ? "" : dir + "/";
  if (!dir.empty() && std::find(tree.dirs.begin(), tree.dirs.end(), dir) == tree.dirs.end()) return false;
  if (std::find(tree.files.begin(), tree.files.end(), relative) != tree.files.end()) return false;
  if (std::find(tree.dirs.begin(), tree.dirs.end(), relative) != tree.dirs.end()) return false;
  auto lowerOrDigit = [](char ch) { return std::islower(static_cast<unsigned char>(ch)) || std::isdigit(static_cast<unsigned char>(ch)); };
  // The local module's ".morvel-" 12 letters or digits ".tmp".
  if (name.size() == 24 && name.compare(0, 8, ".morvel-") == 0 && name.compare(20, 4, ".tmp") == 0 &&
      std::all_of(name.begin() + 8, name.begin() + 20, lowerOrDigit))
    return true;
  // A link is only ever made under the local module's own temporary name.
  if (kind == LeftoverKind::kLink) return false;
  if (name.size() < 9 || name[0] != '.' || !Random(name, name.size() - 6, 6)) return false;
  // ".NAME.morvel-XXXXXX": what earlier versions named their temporaries, remote and local.
  if (name.size() > 15 && name.compare(name.size() - 14, 8, ".morvel-") == 0) return true;
  // rsync's ".NAME.XXXXXX", for a NAME the source holds in that directory.
  if (name[name.size() - 7] != '.') return false;
  // rsync cuts NAME to 246 bytes where the whole would be longer than 254.
  const std::string base = name.substr(1, name.size() - 8);
  const bool cut = name.size() == 254;
  return std::any_of(tree.files.begin(), tree.files.end(), [&](const std::string& file) {
    if (file.size() < in.size() + base.size() || file.compare(0, in.size() + base.size(), in + base) != 0) return false;
    const std::string rest = file.substr(in.size() + base.size());
    return rest.empty() || (cut && rest.find('/') == std::string::npos);
  });
}

PourResult Pour(Connection& c, const PourTree& tree) {
  PourResult result;
  result.error = c.Open();
  if (!result.error.empty()) return result;
  // Temporaries of interrupted runs, removed under the lock just before the transfer: the
  // receive step names the candidates, and when there are any it ends before the transfer and
  // runs again with those of them this pour takes for leftovers (an unswept tree costs nothing
  // more than the transfer).
  ProcessResult r = RunRsync(c, tree, false, nullptr);
  std::vector<std::string> leftovers;
  if (std::string candidates; TakeCandidates(r.err, candidates)) {
    leftovers = ChooseLeftovers(tree, candidates);
    r = RunRsync(c, tree, false, &leftovers);
  }
  for (const std::string& line : Lines(r.err)) {
    if (line.rfind("morvel-removed: ", 0) != 0) continue;
    size_t i = std::strtoul(line.c_str() + 16, nullptr, 10);
    if (i >= 1 && i <= leftovers.size()) result.leftovers.push_back(tree.root + "/" + leftovers[i - 1]);
  }
  if (!r.Ok()) {
    result.error = RsyncFailure(tree, r);
    return result;
  }
  if (result.error = Missing(tree, r.out); !result.error.empty()) return result;
  const Itemized itemized = ParseItemized(r.out);
  const std::vector<std::string>& written = itemized.written;
  result.written = static_cast<int>(written.size());
  result.bytes = itemized.bytes;
  result.unchanged = static_cast<int>(tree.files.size()) - result.written;
  result.removed = itemized.removed;
  if (!tree.owner.empty() || !tree.group.empty()) {
    for (const std::string& file : FixOwners(c, tree, StepMode::kAct, written, result.error))
      result.ownersSet.push_back(tree.root + "/" + file);
    if (!result.error.empty()) return result;
  }
  if (!tree.fixedMode) return result;
  for (const std::string& file : FixModes(c, tree, StepMode::kAct, written, result.error))
    result.modesSet.push_back(tree.root + "/" + file);
  return result;
}

ProgramRun RunProgram(Connection& c, const std::vector<std::string>& argv,
                      const std::vector<std::pair<std::string, std::string>>& env, double timeout) {
  ProgramRun run;
  run.error = c.Open();
  if (!run.error.empty()) return run;
  // The environment as the helper reads it: one "export NAME='VALUE'" a line.
  std::string exports;
  for (const auto& [name, value] : env) exports += "export " + name + "=" + ShellQuote(value) + "\n";
  char limit[32];
  std::snprintf(limit, sizeof limit, "%.3f", timeout > 0 ? timeout : 0.0);
  std::vector<std::string> words = {"sh", "-c", StepProgram("run"), "morvel", "run", limit};
  words.insert(words.end(), argv.begin(), argv.end());
  ProcessResult r = c.Run(words, exports);
  run.output = r.out;
  // The helper's last words say how the program ended: its status, that it was not found, or
  // nothing (the limit ended it: status 124; or ssh failed).
  constexpr char kExit[] = "morvel-exit: ";
  constexpr char kRefused[] = "morvel: ";
  for (const std::string& line : Lines(r.err)) {
    if (line.rfind(kExit, 0) == 0) {
      run.status = std::atoi(line.c_str() + sizeof kExit - 1);
      return run;
    }
    if (line.rfind(kRefused, 0) == 0) {
      run.error = line.substr(sizeof kRefused - 1);
      return run;
    }
  }
  if (r.status == 124 && timeout > 0) {
    run.timedOut = true;
    return run;
  }
  run.error = LastLine(r.err);
  if (run.error.empty()) run.error = "the remote step run exited with status " + std::to_string(r.status);
  return run;
}

DirLook LookAtDirectory(Connection& c, const std::string& path) {
  DirLook look;
  ProcessResult r = Look(c, {"mkdirs", path}, look.error);
  if (!look.error.empty()) return look;
  std::string answer = LastLine(r.out);
  if (answer.rfind("missing ", 0) == 0) {
    look.missingLevel = std::atoi(answer.c_str() + 8);
  } else if (answer.rfind("blocked ", 0) == 0) {
    look.blockedLevel = std::atoi(answer.c_str() + 8);
  } else if (answer.rfind("mode ", 0) == 0) {
    look.mode = static_cast<unsigned>(std::strtoul(answer.c_str() + 5, nullptr, 8));
  } else {
    look.error = "cannot examine " + path + ": unexpected answer \"" + answer + "\"";
  }
  return look;
}

TreeLook LookAtTree(Connection& c, const std::string& path) {
  TreeLook look;
  ProcessResult r = Look(c, {"rmdir", path}, look.error);
  if (!look.error.empty()) return look;
  std::vector<std::string> lines;
  for (const std::string& line : Lines(r.out)) (line[0] == '/' ? look.mounts : lines).push_back(line);
  std::string answer = lines.empty() ? "" : lines[0];
  if (answer == "missing") {
    look.kind = TreeLook::Missing;
  } else if (answer == "notdir") {
    look.kind = TreeLook::NotDirectory;
  } else if (answer == "dir") {
    look.kind = TreeLook::Directory;
    look.entries.assign(lines.begin() + 1, lines.end());
    std::sort(look.entries.begin(), look.entries.end());
  } else {
    look.error = "cannot examine " + path + ": unexpected answer \"" + answer + "\"";
  }
  return look;
}

FileLook LookAtFile(Connection& c, const std::string& path) {
  FileLook look;
  const size_t slash = path.rfind('/');
  ProcessResult r = Look(c, {"write", path.substr(0, slash), path.substr(slash + 1)}, look.error);
  if (!look.error.empty()) return look;
  if (r.out.rfind("present\n", 0) == 0) {
    look.present = true;
    look.content = r.out.substr(8);
  } else if (r.out != "missing\n") {
    look.error = "cannot examine " + path + ": unexpected answer \"" + LastLine(r.out) + "\"";
  }
  return look;
}

PourLook LookAtPour(Connection& c, const PourTree& tree) {
  PourLook look;
  look.error = c.Open();
  if (!look.error.empty()) return look;
  // Pour's own command with --dry-run: rsync hands it to its remote side, which then compares
  // exactly as it would before writing, and writes nothing; the receive step lists the
  // candidates for leftovers first.
  ProcessResult r = RunRsync(c, tree, true, nullptr);
  if (std::string candidates; TakeCandidates(r.err, candidates)) look.leftovers = ChooseLeftovers(tree, candidates);
  if (!r.Ok()) {
    look.stop = RsyncFailure(tree, r);
    return look;
  }
  if (look.stop = Missing(tree, r.out); !look.stop.empty()) return look;
  Itemized itemized = ParseItemized(r.out);
  look.written = std::move(itemized.written);
  look.created = std::move(itemized.created);
  look.removed = std::move(itemized.removed);
  if (!look.written.empty()) {
    std::string names;
    for (const std::string& file : look.written) names += file + '\0';
    ProcessResult attrs = Step(c, {"attrs", tree.root}, look.error, names);
    if (!look.error.empty()) return look;
    for (size_t at = 0, end; (end = attrs.out.find('\0', at)) != std::string::npos; at = end + 1)
      look.losingAttributes.push_back(attrs.out.substr(at, end - at));
  }
  if (!tree.owner.empty() || !tree.group.empty()) {
    look.ownersSet = FixOwners(c, tree, StepMode::kLook, look.written, look.error);
    if (!look.error.empty()) return look;
  }
  if (!tree.fixedMode) return look;
  look.modesSet = FixModes(c, tree, StepMode::kLook, look.written, look.error);
  return look;
}

// ---- Releases ----

ReleasesLook LookAtReleases(Connection& c, const std::string& root) {
  ReleasesLook look;
  ProcessResult r = Step(c, {"releases", root}, look.error);
  if (!look.error.empty()) return look;
  // Three answers, a line each (a link's target on the next), then the names ended by NULs.
  size_t at = 0;
  auto line = [&]() {
    size_t end = r.out.find('\n', at);
    if (end == std::string::npos) end = r.out.size();
    std::string text = r.out.substr(at, end - at);
    at = std::min(end + 1, r.out.size());
    return text;
  };
  for (EntryLook* e : {&look.root, &look.current, &look.releases}) {
    const std::string kind = line();
    if (kind == "link") {
      e->kind = EntryLook::Link;
      e->target = line();
    } else if (kind == "dir") {
      e->kind = EntryLook::Directory;
    } else if (kind == "file") {
      e->kind = EntryLook::File;
    } else if (kind == "other") {
      e->kind = EntryLook::Other;
    } else if (kind != "missing") {
      look.error = "cannot examine " + root + ": unexpected answer \"" + kind + "\"";
      return look;
    }
  }
  for (size_t end; (end = r.out.find('\0', at)) != std::string::npos; at = end + 1)
    look.names.push_back(r.out.substr(at, end - at));
  std::sort(look.names.begin(), look.names.end());
  return look;
}

StepResult SwitchRelease(Connection& c, const std::string& root, const std::string& name) {
  StepResult result;
  ProcessResult r = Step(c, {"switch", root, name}, result.error, "", root);
  for (const std::string& line : Lines(r.out)) {
    if (line == "finished") result.changes.push_back("finished the release " + root + "/releases/" + name);
    if (line == "switched") result.changes.push_back("switched " + root + "/current to releases/" + name);
  }
  return result;
}

CheckResult RunCheck(Connection& c, const std::vector<std::string>& argv, int seconds) {
  CheckResult result;
  std::vector<std::string> operands = {"check", std::to_string(seconds)};
  operands.insert(operands.end(), argv.begin(), argv.end());
  ProcessResult r = Step(c, operands, result.error);
  if (!result.error.empty()) return result;
  const std::string last = LastLine(r.err);
  if (last.rfind("morvel-status: ", 0) != 0) {
    result.error = "the check gave no status: " + last;
    return result;
  }
  result.status = std::atoi(last.c_str() + 15);
  result.output = r.out;
  return result;
}

// ---- Files, links and owners ----

StepResult FileStep(Connection& c, const std::vector<std::string>& operands, const std::string& input,
                    const std::string& lockDir) {
  StepResult result;
  ProcessResult r = Step(c, operands, result.error, input, lockDir);
  if (result.error.empty()) result.changes = Lines(r.out);
  return result;
}

}  // namespace remote
