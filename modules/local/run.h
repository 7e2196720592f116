// The state one run of the module keeps from its first use to the end of the process, in one
// object: made when the module registers (local.cc), or by the first use in a test program,
// and never destroyed, since the stop hook and exit handler that end a run use it to the last
// moment. Nothing else in the module is process-wide but caches (the umask, each thread's
// buffers) and the hooks for tests: the fleet's groups, pending pour and private folder are its
// member fleet, which remote/ reaches through This().
//
// The run is ended by this object's one stop hook and one exit handler, in a fixed order
// (README, "The run object and the order of clean-up"): the comparison pool (its own hook,
// over the run's while it holds tasks), then the copy in progress (pour/destination.h), then
// the fleet (remote/fleet.h: ssh masters told to end, the summary, the private folders).
#pragma once

#include <map>
#include <set>
#include <string>

#include "fs/owned_fd.h"
#include "remote/fleet.h"

namespace local {

class ComparePool;
struct CopyStats;
class PendingFiles;
class Place;

}  // namespace local

namespace remote {
class Group;
}  // namespace remote

namespace local {

// The copy whose summary is still to be logged (pour/destination.cc).
struct CopyInProgress {
  CopyStats* stats = nullptr;
  PendingFiles* pending = nullptr;
  ComparePool* pool = nullptr;
};

struct RunState {
  // The one run object (made on first use, never destroyed). Defined here, so that the remote
  // library reaches it without the rest of the module.
  static RunState& This() {
    static auto* run = new RunState();
    return *run;
  }

  // The comparison pool, made by the first copy that wants one (ComparePool::Shared).
  ComparePool* pool = nullptr;
  CopyInProgress copy;
  // The destinations this run holds locked, by path (pour/lock.h): each stays locked until the
  // process ends.
  std::map<std::string, OwnedFd> locks;
  // The plan ledger: paths a plan has already counted as removed or created (kinds/plan_local.h).
  std::set<std::string> plannedRemovals;
  std::set<std::string> plannedCreations;
  // The fleet: its groups, the pour not yet sent, the bound and the private folder.
  remote::FleetState fleet;

  // Installs the run's stop hook and exit handler, once: called by the first copy and the first
  // group, not at registration, since the driver puts back the stop hook it had when the
  // registration ends, and the handlers installed before the module's first use (the run
  // record's) must run after the run's.
  void TakeEnds();
  // Called when a group of machines is first made: the fleet is ended with the run, and a stop
  // signal ends its ssh and rsync processes at once, so the steps waiting for them return.
  void FleetStarted();
  bool fleetInUse = false;
  // The place of each host group a line acted on (place/place.h), made on first use.
  std::map<const remote::Group*, Place*> places;
};

}  // namespace local
