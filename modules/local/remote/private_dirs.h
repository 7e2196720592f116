// The private folders of fleet runs in a temporary directory, and the removal of those whose
// run has ended without removing its own (killed by SIGKILL, a power cut).
//
// A run's folder is BASE/morvel-fleet.PID.XXXXXX (made by mkdtemp, mode 0700), and it holds a
// file "owner" with the machine's host name, its boot id, the run's PID namespace and the
// process's start time. A later run removes a folder of that pattern only when it is a real
// directory (never a link) owned by this user and its run is over:
//   - same host and boot and PID namespace: the process is gone, or the process id now
//     belongs to a process started at another time;
//   - same host, another boot: the run ended with that boot;
//   - no owner file (the run ended while making the folder): no process PID is alive here.
// A folder of another host (a temporary directory shared over the network) or of another PID
// namespace (a container sharing /tmp) is never touched: its run may be alive.
#pragma once

#include <string>

#include "morvel/utils/thread_annotations.h"

namespace remote {

// This run's private folder (mode 0700, BASE/morvel-fleet.PID.XXXXXX with its owner file),
// which holds the control sockets, the links to the key and known_hosts files and any staging
// folder, in $TMPDIR when that is a short plain path and in /tmp otherwise. One is held by the
// fleet's state, which the run object owns (run.h). Safe from any thread.
class PrivateFolder {
 public:
  // Its path, made on first use, after the private folders of ended runs in the same place are
  // removed; "" when it cannot be made (errno says why).
  std::string Path() EXCLUDES(mutex_);
  // Removes it with everything inside (if it was made); the next Path makes a new one.
  void Remove() EXCLUDES(mutex_);
  // A number not answered before in this run, for the names made in the folder.
  int NextSerial() EXCLUDES(mutex_);

 private:
  utils::Mutex mutex_;
  std::string path_ GUARDED_BY(mutex_);
  int serial_ GUARDED_BY(mutex_) = 0;
};

// What identifies this process's run, as the owner file holds it.
std::string OwnerRecord();

// Writes OwnerRecord() into dir/owner. Answers whether it could.
bool WriteOwnerRecord(const std::string& dir);

// Removes every private folder of an ended run in base (never following a link), with the log
// line "local: removed the private folder of an ended run: PATH" each. Answers how many.
int RemoveEndedRunsFolders(const std::string& base);

}  // namespace remote
