#include "pour/lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "fs/owned_fd.h"
#include "morvel/utils/log.h"
#include "morvel/utils/signals.h"
#include "run.h"
#include "settings.h"

namespace local {

namespace {

// The directories this process holds locked, by path.
std::map<std::string, OwnedFd>& Held() { return RunState::This().locks; }

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether path (still) names the directory open at fd.
bool StillNames(const std::string& path, int fd, bool noFollow) {
  struct stat opened {}, named {};
  if (::fstat(fd, &opened) != 0) return false;
  int status = noFollow ? ::lstat(path.c_str(), &named) : ::stat(path.c_str(), &named);
  return status == 0 && SameFile(opened, named);
}

// Who holds a lock on the file open at fd, from /proc/locks: "process PID (NAME)", or a
// vaguer text when it cannot be told.
std::string Holder(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) return "another process";
  char device[64];
  std::snprintf(device, sizeof device, "%02x:%02x:%llu", major(st.st_dev), minor(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  std::ifstream locks("/proc/locks");
  std::string line;
  while (std::getline(locks, line)) {
    std::istringstream fields(line);
    std::string number, type, advisory, access, pid, where;
    fields >> number >> type >> advisory >> access >> pid >> where;
    if (type != "FLOCK" || where != device) continue;  // waiters are listed with "->" as type
    std::ifstream comm("/proc/" + pid + "/comm");
    std::string name;
    std::getline(comm, name);
    return "process " + pid + (name.empty() ? "" : " (" + name + ")");
  }
  return "another process";
}

}  // namespace

driverbottom::Error ReadLockTimeout(int& seconds) {
  const char* text = std::getenv("MORVEL_LOCAL_LOCK_TIMEOUT");
  long value = 300;
  if (text != nullptr && *text != '\0' && !ParseWholeNumber(text, 86400, value))
    return driverbottom::Error::New(
        "local: MORVEL_LOCAL_LOCK_TIMEOUT must be a whole number of seconds from 0 to 86400 (unset or empty: 300)");
  seconds = static_cast<int>(value);
  return driverbottom::Error();
}

int LockTimeoutSeconds() {
  int seconds = 300;
  if (driverbottom::Error err = ReadLockTimeout(seconds)) utils::Stop(err.Text());
  return seconds;
}

int LockDirectory(const std::string& path, bool noFollow) {
  auto held = Held().find(path);
  if (held != Held().end()) {
    if (StillNames(path, held->second.Get(), noFollow)) return held->second.Get();
    Held().erase(held);  // this run removed it; lock what is there now
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(LockTimeoutSeconds());
  bool told = false;
  for (;;) {
    OwnedFd fd(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | (noFollow ? O_NOFOLLOW : 0)));
    if (!fd.Valid()) return -1;
    while (::flock(fd.Get(), LOCK_EX | LOCK_NB) != 0) {
      if (errno == EINTR) continue;
      if (errno != EWOULDBLOCK) {
        int failure = errno;
        fd.Reset();
        errno = failure;
        return -1;
      }
      std::string holder = Holder(fd.Get());
      if (std::chrono::steady_clock::now() >= deadline) {
        fd.Reset();
        utils::StopThroughLoggerf("local: gave up waiting for %s after %d s: %s still holds its lock",
                                  {path, LockTimeoutSeconds(), holder});
      }
      if (!told) utils::Logf("local: waiting for %s: %s is changing it", {path, holder});
      told = true;
      utils::StopIfSignalled();
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (StillNames(path, fd.Get(), noFollow)) {
      const int locked = fd.Get();
      Held()[path] = std::move(fd);
      return locked;
    }
    // Removed or replaced while we waited: fd closes, and what is there now is locked.
  }
}

}  // namespace local
