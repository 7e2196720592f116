// A directory of this machine as a file destination: what files.copy pours into.
#pragma once

#include <string>

#include "fsutil.h"
#include "ostrel/corebottom/files.h"

namespace local {

// What one copy did; logged as one summary line when the copy is over.
struct CopyStats {
  std::string root;
  int written = 0;
  int unchanged = 0;
  size_t bytes = 0;
};

// One directory of a copy, held open by descriptor from its parent's descriptor (the root: by
// the lock of the destination). Files are written with WriteFileAt; the directory is synced
// once when it is finished, if anything in it changed.
class DirectoryDest : public corebottom::FileDest, public corebottom::FinishedDest {
 public:
  // fd is owned (closed when finished) when ownsFd is set; leftovers of interrupted runs in the
  // directory are removed first.
  DirectoryDest(std::string dir, int fd, bool ownsFd, CopyStats* stats, FileModePolicy policy);
  // Writes the file atomically; identical content is left untouched. A source that is not a
  // regular file (a device, a named pipe, a socket, a symbolic link to a directory) is skipped
  // with a log line naming it. A failure stops the program through the logger with the reason:
  // nothing half-written is left behind.
  void PourInto(const std::string& name, corebottom::Reader* reader) override;
  // The sub-directory name, created when missing; a symbolic link is never followed.
  corebottom::RelativeResult Relative(const std::string& name) override;
  // Syncs the directory when something in it changed, and closes it when it is owned.
  void Finished() override;

 private:
  std::string dir_;
  int fd_;
  bool ownsFd_;
  bool dirty_ = false;
  bool finished_ = false;
  CopyStats* stats_;
  FileModePolicy policy_;
};

// A destination at the root of one copy into dir, locked for this run (see lock.h). The
// summary of the previous copy is logged first; the last one is logged when the program ends.
corebottom::FileDest* BeginCopyInto(const std::string& dir, FileModePolicy policy = {});

}  // namespace local
