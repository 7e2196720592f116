// A directory of this machine as a file destination: what files.copy pours into.
#pragma once

#include <string>

#include "ostrel/corebottom/files.h"

namespace local {

// What one copy did; logged as one summary line when the copy is over.
struct CopyStats {
  std::string root;
  int written = 0;
  int unchanged = 0;
  size_t bytes = 0;
};

class DirectoryDest : public corebottom::FileDest {
 public:
  DirectoryDest(std::string dir, CopyStats* stats) : dir_(std::move(dir)), stats_(stats) {}
  // Writes the file atomically; identical content is left untouched. A failure stops the
  // program through the logger with the reason: nothing half-written is left behind.
  void PourInto(const std::string& name, corebottom::Reader* reader) override;
  // The sub-directory name, created when missing; a symbolic link is never followed.
  corebottom::RelativeResult Relative(const std::string& name) override;

 private:
  std::string dir_;
  CopyStats* stats_;
};

// A destination at the root of one copy. The summary of the previous copy is logged first;
// the last one is logged when the program ends.
corebottom::FileDest* BeginCopyInto(const std::string& dir);

}  // namespace local
