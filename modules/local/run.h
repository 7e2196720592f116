// The state one run of the module keeps from its first use to the end of the process, in one
// object: made when the module registers (local.cc), or by the first use in a test program,
// and never destroyed, since the stop hooks and exit handlers that end a run use it to the
// last moment. Nothing else in the module outside remote/ is process-wide but caches (the
// umask, each thread's buffers) and the hooks for tests.
#pragma once

#include <map>
#include <set>
#include <string>

#include "fs/owned_fd.h"

namespace local {

class ComparePool;
struct CopyStats;
class PendingFiles;

// The copy whose summary is still to be logged (pour/destination.cc).
struct CopyInProgress {
  CopyStats* stats = nullptr;
  PendingFiles* pending = nullptr;
  ComparePool* pool = nullptr;
};

struct RunState {
  static RunState& This();

  // The comparison pool, made by the first copy that wants one (ComparePool::Shared).
  ComparePool* pool = nullptr;
  CopyInProgress copy;
  // The destinations this run holds locked, by path (pour/lock.h): each stays locked until the
  // process ends.
  std::map<std::string, OwnedFd> locks;
  // The plan ledger: paths a plan has already counted as removed or created (kinds/plan_local.h).
  std::set<std::string> plannedRemovals;
  std::set<std::string> plannedCreations;
};

}  // namespace local
