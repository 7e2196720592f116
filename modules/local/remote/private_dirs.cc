#include "private_dirs.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "morvel/utils/log.h"

namespace remote {

namespace {

constexpr const char* kPrefix = "morvel-fleet.";

std::string FirstLine(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

// Field 22 of /proc/PID/stat: the start time in clock ticks since boot; "" when not alive.
std::string StartTime(const std::string& pid) {
  std::string stat = FirstLine("/proc/" + pid + "/stat");
  size_t close = stat.rfind(')');  // the name in parentheses may hold spaces
  if (close == std::string::npos) return "";
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  for (int i = 3; i <= 22 && (fields >> field); i++) {
    if (i == 22) return field;
  }
  return "";
}

std::string PidNamespace() {
  char link[64] = {};
  ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
  return n > 0 ? std::string(link, static_cast<size_t>(n)) : "";
}

std::string HostName() {
  char name[256] = {};
  ::gethostname(name, sizeof name - 1);
  return name;
}

// NAME VALUE lines of an owner record.
std::map<std::string, std::string> Fields(const std::string& text) {
  std::map<std::string, std::string> fields;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    size_t space = line.find(' ');
    if (space != std::string::npos) fields[line.substr(0, space)] = line.substr(space + 1);
  }
  return fields;
}

// The PID in "morvel-fleet.PID.XXXXXX", or "" when name is not of that pattern.
std::string PidOf(const std::string& name) {
  if (name.rfind(kPrefix, 0) != 0) return "";
  std::string rest = name.substr(std::strlen(kPrefix));
  size_t dot = rest.find('.');
  if (dot == std::string::npos || dot == 0 || rest.size() - dot - 1 != 6) return "";
  std::string pid = rest.substr(0, dot);
  if (pid.find_first_not_of("0123456789") != std::string::npos || pid.size() > 10) return "";
  return pid;
}

// The record of the folder open at fd ("" when it has none or it cannot be read).
std::string ReadRecord(int fd) {
  int file = ::openat(fd, "owner", O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (file < 0) return "";
  std::string text;
  char buffer[512];
  for (ssize_t n; (n = ::read(file, buffer, sizeof buffer)) > 0 && text.size() < 4096;)
    text.append(buffer, static_cast<size_t>(n));
  ::close(file);
  return text;
}

bool Ended(const std::string& pid, const std::string& record) {
  if (record.empty()) return ::kill(std::atoi(pid.c_str()), 0) != 0 && errno == ESRCH;
  std::map<std::string, std::string> mine = Fields(OwnerRecord()), theirs = Fields(record);
  if (theirs["host"] != mine["host"]) return false;    // another machine's: its run may be alive
  if (theirs["boot"] != mine["boot"]) return true;     // this machine's, from an earlier boot
  if (theirs["pidns"] != mine["pidns"]) return false;  // another container's
  if (theirs["pid"] != pid) return false;              // not a record of ours
  return StartTime(pid) != theirs["start"];            // gone, or the id was used again
}

// Removes everything inside the directory open at fd (which it closes), never following a link.
bool EmptyAndClose(int fd) {
  DIR* dir = ::fdopendir(fd);
  if (dir == nullptr) {
    ::close(fd);
    return false;
  }
  bool ok = true;
  while (dirent* entry = ::readdir(dir)) {
    const char* name = entry->d_name;
    if (std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0) continue;
    if (::unlinkat(fd, name, 0) == 0) continue;
    int sub = ::openat(fd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (sub < 0 || !EmptyAndClose(sub) || ::unlinkat(fd, name, AT_REMOVEDIR) != 0) ok = false;
  }
  ::closedir(dir);
  return ok;
}

}  // namespace

std::string OwnerRecord() {
  std::string pid = std::to_string(::getpid());
  return "host " + HostName() + "\nboot " + FirstLine("/proc/sys/kernel/random/boot_id") + "\npidns " + PidNamespace() +
         "\npid " + pid + "\nstart " + StartTime(pid) + "\n";
}

bool WriteOwnerRecord(const std::string& dir) {
  std::string path = dir + "/owner";
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  std::string record = OwnerRecord();
  bool ok = ::write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
  return ::close(fd) == 0 && ok;
}

int RemoveEndedRunsFolders(const std::string& base) {
  int basefd = ::open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (basefd < 0) return 0;
  DIR* listing = ::fdopendir(::dup(basefd));
  int removed = 0;
  while (listing != nullptr) {
    dirent* entry = ::readdir(listing);
    if (entry == nullptr) break;
    std::string name = entry->d_name;
    std::string pid = PidOf(name);
    if (pid.empty() || pid == std::to_string(::getpid())) continue;
    int fd = ::openat(basefd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) continue;  // not a directory, or a link
    struct stat st {};
    if (::fstat(fd, &st) != 0 || st.st_uid != ::geteuid() || !Ended(pid, ReadRecord(fd))) {
      ::close(fd);
      continue;
    }
    if (EmptyAndClose(fd) && ::unlinkat(basefd, name.c_str(), AT_REMOVEDIR) == 0) {
      utils::Logf("local: removed the private folder of an ended run: %s/%s", {base, name});
      removed++;
    }
  }
  if (listing != nullptr) ::closedir(listing);
  ::close(basefd);
  return removed;
}

std::string PrivateFolder::Path() {
  utils::UniqueLock hold(mutex_);
  if (path_.empty()) {
    // Its paths end up in ssh options and in rsync's -e command line (split at spaces), and a
    // socket path is short (ssh adds 17 characters to it while it binds, and the whole must
    // stay within 107): a TMPDIR that is not plain and short is not used.
    const char* tmp = std::getenv("TMPDIR");
    std::string base = tmp != nullptr ? tmp : "";
    bool plain = !base.empty() && base[0] == '/' && base.size() < 56 &&
                 base.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789/._-") ==
                     std::string::npos;
    if (!plain) base = "/tmp";
    // The folders of runs that were killed go first.
    RemoveEndedRunsFolders(base);
    std::string pattern = base + "/" + kPrefix + std::to_string(::getpid()) + ".XXXXXX";
    if (::mkdtemp(pattern.data()) != nullptr) {  // mkdtemp makes it 0700
      path_ = pattern;
      WriteOwnerRecord(path_);
    }
  }
  return path_;
}

void PrivateFolder::Remove() {
  utils::UniqueLock hold(mutex_);
  if (path_.empty()) return;
  // A master that is still going away may write its log meanwhile: try again then.
  std::error_code ignored;
  for (int tries = 0; tries < 5 && std::filesystem::exists(path_, ignored); tries++)
    std::filesystem::remove_all(path_, ignored);
  path_.clear();
}

int PrivateFolder::NextSerial() {
  utils::UniqueLock hold(mutex_);
  return ++serial_;
}

}  // namespace remote
