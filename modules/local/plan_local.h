// Plans of the local module's kinds: what an update or a teardown would do to this machine,
// worked out by looking, never by writing. The kinds call these from their DescribeChange and
// PlanAttach; each follows exactly the steps of the call it describes.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ostrel/corebottom/plan.h"

namespace local {

// A Directory line as its desired state says (path cleaned, mode when given).
struct DirectoryPlanInput {
  std::string path;
  bool hasMode = false;
  unsigned mode = 0;
  std::string teardown;  // preserve | empty | delete
};

// Update: every missing level created, the permission bits set when they differ. Teardown:
// nothing (preserve), the directory removed when it is empty (empty), the tree removed (delete:
// the entries it holds are listed).
corebottom::Change PlanDirectory(const DirectoryPlanInput& directory, const corebottom::PlanQuestion& question);

// What one policy file would hold as the last phase goes on: the file as it is, then as each
// planned call would leave it. Made once per PolicyFile line, used in the order of the calls.
class PolicyFilePlan {
 public:
  // The line's own call: an update creates the file with emptyContent when it does not exist;
  // a teardown "delete" removes it.
  corebottom::Change Ensure(const std::string& path, const std::string& teardown, const std::string& emptyContent,
                            const corebottom::PlanQuestion& question);
  // An attachment: the file rewritten with content (every document attached so far, documents
  // of them) when that differs from what it would hold.
  corebottom::Change Attach(const std::string& path, const std::string& content,
                            const corebottom::PlanQuestion& question);

 private:
  // What the file holds at this point of the planned run (nothing: there is no file).
  const std::optional<std::string>& now(const std::string& path);

  bool read_ = false;
  std::optional<std::string> content_;
};

// The paths that earlier calls of the planned run would have removed, so that later calls see
// the machine as it would be then (a policy file removed before the directory that held it is
// torn down "empty"). One set for the process: a run plans once.
void PlanRemoved(const std::string& path);
bool PlannedRemoved(const std::string& path);

// The octal text of permission bits, as the kinds show them ("0755").
std::string OctalMode(unsigned mode);

}  // namespace local

namespace local {

// A planning destination for a copy into dir: it compares each file poured into it with the
// file there (size first, then the bytes) and writes nothing. It lists the files a copy would
// write (new, different, or a symbolic link the file would replace), the sub-directories it
// would create, and, when every file gets fixed permission bits (fixedMode), the unchanged files
// whose bits would be set. Sources that are not regular files are skipped, as a copy skips them.
corebottom::PlanningDest* PlanCopyInto(const std::string& dir, bool fixedMode, unsigned mode, size_t limit);

}  // namespace local
