#include "destination.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>

#include "fsutil.h"
#include "morvel/utils/log.h"

namespace local {

namespace {

CopyStats*& OpenCopy() {
  static CopyStats* open = nullptr;
  return open;
}

void LogSummary() {
  CopyStats* stats = OpenCopy();
  if (stats == nullptr) return;
  OpenCopy() = nullptr;
  utils::Logf("local: copied into %s: %d written, %d unchanged, %d bytes",
              {stats->root, stats->written, stats->unchanged, stats->bytes});
}

}  // namespace

corebottom::FileDest* BeginCopyInto(const std::string& dir) {
  static bool registered = std::atexit(LogSummary) == 0;
  (void)registered;
  LogSummary();
  auto* stats = driverbottom::New<CopyStats>();
  stats->root = dir;
  OpenCopy() = stats;
  return driverbottom::New<DirectoryDest>(dir, stats);
}

void DirectoryDest::PourInto(const std::string& name, corebottom::Reader* reader) {
  WriteResult result = WriteAtomically(dir_, name, reader);
  if (result.error) utils::StopThroughLogger(result.error.Text());
  if (result.written) {
    stats_->written++;
    stats_->bytes += result.bytes;
  } else {
    stats_->unchanged++;
  }
}

corebottom::RelativeResult DirectoryDest::Relative(const std::string& name) {
  corebottom::RelativeResult result;
  if (driverbottom::Error bad = CheckEntryName(name)) {
    result.error = bad;
    return result;
  }
  const std::string path = dir_ + "/" + name;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    if (errno != ENOENT || ::mkdir(path.c_str(), 0777) != 0) {
      result.error = utils::Errorf("local: cannot create directory %s: %s", {path, SystemError(errno)});
      return result;
    }
  } else if (S_ISLNK(st.st_mode)) {
    result.error = utils::Errorf("local: %s is a symbolic link; refusing to follow it", {path});
    return result;
  } else if (!S_ISDIR(st.st_mode)) {
    result.error = utils::Errorf("local: %s is in the way of a directory", {path});
    return result;
  }
  result.dest = driverbottom::New<DirectoryDest>(path, stats_);
  return result;
}

}  // namespace local
