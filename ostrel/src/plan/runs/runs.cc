/*
 * Runs the program through a shell in a temporary folder and records file trees so that tests can
 * compare them. A test writes scripts and content into a scratch folder, takes a snapshot, runs
 * the program, takes a second snapshot and asks which paths differ. The program and its modules
 * are found through macros the build defines.
 */
#include "runs.h"

#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace planruns {

namespace fs = std::filesystem;

namespace {

std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Wraps text in single quotes, where the shell expands nothing. A quote inside closes the string,
// adds an escaped quote and reopens it, so a'b becomes 'a'\''b'.
std::string shellQuoted(const std::string& text) {
  std::string out = "'";
  for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

}  // namespace

Scratch::Scratch() {
  std::string tmpl = (fs::temp_directory_path() / "morvel-plan.XXXXXX").string();
  char* made = mkdtemp(tmpl.data());
  // mkdtemp fills in the X's in place; on failure path_ stays empty and the destructor then
  // removes nothing.
  if (made != nullptr) path_ = made;
}

Scratch::~Scratch() {
  std::error_code ignored;
  if (!path_.empty()) fs::remove_all(path_, ignored);
}

void Scratch::Write(const std::string& path, const std::string& text) const {
  fs::path full = fs::path(path_) / path;
  fs::create_directories(full.parent_path());
  std::ofstream(full, std::ios::binary) << text;
}

Ran Scratch::Morvel(const std::vector<std::string>& modules, const std::vector<std::string>& args) const {
  std::string command =
      "cd " + shellQuoted(path_) + " && " + shellQuoted(Program()) + " -d scripts -m " + shellQuoted(CoreModule());
  for (const std::string& module : modules) command += " -m " + shellQuoted(module);
  for (const std::string& arg : args) command += " " + shellQuoted(arg);
  // The captured output goes beside the scratch folder, not into it, so a snapshot of the folder
  // does not pick it up.
  std::string out = path_ + "/../" + fs::path(path_).filename().string() + ".out";
  std::string err = out + ".err";
  command += " >" + shellQuoted(out) + " 2>" + shellQuoted(err);
  int status = std::system(command.c_str());
  Ran ran{WIFEXITED(status) ? WEXITSTATUS(status) : -1, readAll(out), readAll(err)};
  fs::remove(out);
  fs::remove(err);
  return ran;
}

Snapshot Take(const std::string& root) {
  Snapshot snapshot;
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(root, error); it != fs::recursive_directory_iterator();
       it.increment(error)) {
    // lstat describes a link itself, not its target; an entry that cannot be read is left out.
    struct stat st {};
    if (lstat(it->path().c_str(), &st) != 0) continue;
    Entry entry;
    entry.type = S_ISDIR(st.st_mode) ? 'd' : S_ISLNK(st.st_mode) ? 'l' : 'f';
    entry.inode = st.st_ino;
    entry.mtimeNs = static_cast<long long>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec;
    entry.size = entry.type == 'd' ? 0 : static_cast<long long>(st.st_size);
    entry.mode = st.st_mode & 07777;
    if (entry.type == 'f') entry.content = readAll(it->path().string());
    snapshot[fs::relative(it->path(), root).string()] = entry;
  }
  return snapshot;
}

std::set<std::string> Changed(const Snapshot& before, const Snapshot& after, bool directoryTimes) {
  std::set<std::string> changed;
  for (const auto& [path, entry] : before) {
    auto found = after.find(path);
    if (found == after.end()) {
      changed.insert(path);
      continue;
    }
    Entry now = found->second;
    // The time is overwritten in a copy, so a directory still counts when its mode or inode
    // changed.
    if (!directoryTimes && entry.type == 'd' && now.type == 'd') now.mtimeNs = entry.mtimeNs;
    if (!(now == entry)) changed.insert(path);
  }
  for (const auto& [path, entry] : after)
    if (before.count(path) == 0) changed.insert(path);
  return changed;
}

std::string Program() { return MORVEL_PROGRAM; }
std::string CoreModule() { return MORVEL_CORE_MODULE; }
std::string TestModule() { return MORVEL_TEST_MODULE; }
std::string LocalModule() { return MORVEL_LOCAL_MODULE; }

}  // namespace planruns
