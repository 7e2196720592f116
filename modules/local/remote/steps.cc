#include "steps.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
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
    std::vector<std::string> argv = {"sh", "-c", kHelperProgram, "morvel"};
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

// The rsync command of a pour into tree.root, or of its dry run (which compares exactly as the
// pour would and writes nothing). rsync's remote program is our helper, which refuses links and
// non-directories where directories go and takes the destination's lock before it hands over to
// rsync itself. Identical files are found by content (staged copies are new, their times say
// nothing) and left alone; every other file is written to a temporary name and renamed into
// place. Without --perms a new file gets the staged bits masked by the remote umask and a
// replaced one keeps its mode, as locally.
std::vector<std::string> RsyncArgv(Connection& c, const PourTree& tree, bool dryRun, bool wait,
                                   const std::vector<std::string>& leftovers) {
  std::vector<std::string> receive = {"sh", "-c", kHelperProgram, "morvel"};
  if (!wait) receive.push_back("--no-wait");
  receive.push_back("receive");
  receive.push_back(tree.root);
  receive.push_back(std::to_string(tree.dirs.size()));
  receive.insert(receive.end(), tree.dirs.begin(), tree.dirs.end());
  receive.push_back(std::to_string(leftovers.size()));
  receive.insert(receive.end(), leftovers.begin(), leftovers.end());
  std::vector<std::string> argv = {"rsync"};
  if (dryRun) argv.push_back("--dry-run");
  for (const char* arg : {"-r", "--checksum", "--protect-args", "--omit-dir-times", "--out-format=%i %l %n", "-e"})
    argv.push_back(arg);
  argv.push_back(c.RsyncShell());
  argv.push_back("--rsync-path=" + RemoteCommandLine(receive));
  argv.push_back(tree.stage + "/");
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
};
Itemized ParseItemized(const std::string& out) {
  Itemized itemized;
  for (const std::string& line : Lines(out)) {
    const size_t size = line.find(' ');
    if (size == std::string::npos || size < 2) continue;
    const size_t at = line.find(' ', size + 1);
    if (at == std::string::npos) continue;
    std::string name = line.substr(at + 1);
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
  std::vector<std::string> operands = {"fixmodes", tree.root, Octal(tree.mode)};
  operands.insert(operands.end(), tree.files.begin(), tree.files.end());
  ProcessResult fixed = Step(c, operands, error, "", "", mode);
  std::vector<std::string> set;
  for (const std::string& line : Lines(fixed.out)) {
    if (line.rfind("set ", 0) != 0) continue;
    size_t i = std::strtoul(line.c_str() + 4, nullptr, 10);
    if (i < 1 || i > tree.files.size()) continue;
    const std::string& file = tree.files[i - 1];
    if (std::find(written.begin(), written.end(), file) == written.end()) set.push_back(file);
  }
  return set;
}

// Gives every file of the tree the tree's owner and group (or, looking, says which it would),
// as FixModes does the bits: the files it set, leaving out those rsync wrote.
std::vector<std::string> FixOwners(Connection& c, const PourTree& tree, StepMode mode,
                                   const std::vector<std::string>& written, std::string& error) {
  std::vector<std::string> operands = {"fixowners", tree.root, tree.owner, tree.group};
  operands.insert(operands.end(), tree.files.begin(), tree.files.end());
  ProcessResult fixed = Step(c, operands, error, "", "", mode);
  std::vector<std::string> set;
  for (const std::string& line : Lines(fixed.out)) {
    if (line.rfind("set ", 0) != 0) continue;
    size_t i = std::strtoul(line.c_str() + 4, nullptr, 10);
    if (i < 1 || i > tree.files.size()) continue;
    const std::string& file = tree.files[i - 1];
    if (std::find(written.begin(), written.end(), file) == written.end()) set.push_back(file);
  }
  return set;
}

// Runs the pour's rsync (or its dry run), first without waiting for the lock (see RunLocking).
ProcessResult RunRsync(Connection& c, const PourTree& tree, bool dryRun, const std::vector<std::string>& leftovers) {
  return RunLocking(
      c, tree.root, [&](bool wait) { return RsyncArgv(c, tree, dryRun, wait, leftovers); },
      [](const std::vector<std::string>& argv) { return RunProcess(argv); });
}

}  // namespace

// The leftovers of interrupted runs the pour of tree would remove, relative to its root: the
// receive step's --look lists each candidate as its type ("f" or "l"), a space and its name.
static std::vector<std::string> FindPourLeftovers(Connection& c, const PourTree& tree, std::string& error) {
  std::vector<std::string> leftovers;
  ProcessResult found = Look(c, {"receive", tree.root}, error);
  for (size_t at = 0, end; error.empty() && (end = found.out.find('\0', at)) != std::string::npos; at = end + 1) {
    const std::string entry = found.out.substr(at, end - at);
    if (entry.size() < 3 || entry[1] != ' ' || (entry[0] != 'f' && entry[0] != 'l')) continue;
    const std::string relative = entry.substr(2);
    if (IsPourLeftover(tree, relative, entry[0] == 'l' ? LeftoverKind::kLink : LeftoverKind::kFile))
      leftovers.push_back(relative);
  }
  return leftovers;
}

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
  // Temporaries of interrupted runs, removed under the lock just before the transfer.
  std::vector<std::string> leftovers;
  leftovers = FindPourLeftovers(c, tree, result.error);
  if (!result.error.empty()) return result;
  ProcessResult r = RunRsync(c, tree, false, leftovers);
  for (const std::string& line : Lines(r.err)) {
    if (line.rfind("morvel-removed: ", 0) != 0) continue;
    size_t i = std::strtoul(line.c_str() + 16, nullptr, 10);
    if (i >= 1 && i <= leftovers.size()) result.leftovers.push_back(tree.root + "/" + leftovers[i - 1]);
  }
  if (!r.Ok()) {
    result.error = RsyncFailure(tree, r);
    return result;
  }
  const Itemized itemized = ParseItemized(r.out);
  const std::vector<std::string>& written = itemized.written;
  result.written = static_cast<int>(written.size());
  result.bytes = itemized.bytes;
  result.unchanged = static_cast<int>(tree.files.size()) - result.written;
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
  // exactly as it would before writing, and writes nothing.
  look.leftovers = FindPourLeftovers(c, tree, look.error);
  if (!look.error.empty()) return look;
  ProcessResult r = RunRsync(c, tree, true, {});
  if (!r.Ok()) {
    look.stop = RsyncFailure(tree, r);
    return look;
  }
  Itemized itemized = ParseItemized(r.out);
  look.written = std::move(itemized.written);
  look.created = std::move(itemized.created);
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

// ---- Files, links and owners ----

StepResult FileStep(Connection& c, const std::vector<std::string>& operands, const std::string& input,
                    const std::string& lockDir) {
  StepResult result;
  ProcessResult r = Step(c, operands, result.error, input, lockDir);
  if (result.error.empty()) result.changes = Lines(r.out);
  return result;
}

}  // namespace remote
