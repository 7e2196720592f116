// What a copy into a release was handed, against what its source holds: the files the source
// could not open never reach a destination (the core counts them and fails the run after the
// copy is over), so a release would be switched to without them. Every name handed is noted;
// once the copy is over the source tree is listed again (by name only; nothing is read) and
// every regular file that was never handed is missed. The source's root is learnt from the
// first file that says its path.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ostrel/corebottom/files.h"

namespace local::release {

class PouredSources {
 public:
  // relative: the file's path below the destination's root; reader: what the source handed.
  void Handed(const std::string& relative, corebottom::Reader* reader);
  // The regular files of the source (relative, sorted) that were never handed; none when no
  // file said its path.
  std::vector<std::string> Missed() const;

 private:
  std::string root_;
  std::set<std::string> handed_;
};

}  // namespace local::release
