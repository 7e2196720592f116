// One run at a time per destination: an exclusive advisory lock (flock) on the directory itself,
// held from the first change a run makes to it until the process ends.
//
// A run that finds the directory locked by another process logs once which process holds it
// and waits, checking every 50 ms; after MORVEL_LOCAL_LOCK_TIMEOUT seconds (default 300) it
// stops through the logger (exit status 1) naming the holder. The lock file is the directory:
// nothing is created anywhere for it.
#pragma once

#include <string>

#include "morvel/driverbottom/error.h"

namespace local {

// Locks the directory at path (an absolute path as the caller cleaned it) and answers its
// descriptor, which stays open and locked until the process ends (the caller must not close
// it); a path this process locked already answers the same descriptor. With noFollow the last
// component must not be a symbolic link. When the lock is won the path is checked to still name
// the directory that was locked (another run may have removed or replaced it meanwhile); if not,
// the lock is taken again on what is there now. Answers -1 with errno set when the directory
// cannot be opened (ENOENT when it does not exist).
int LockDirectory(const std::string& path, bool noFollow);

// The seconds a run waits for a lock before it gives up (MORVEL_LOCAL_LOCK_TIMEOUT, a whole
// number from 0 to 86400; unset or empty: 300). A malformed value stops the program.
int LockTimeoutSeconds();

// The same, or the error that names the variable and the values it takes.
driverbottom::Error ReadLockTimeout(int& seconds);

}  // namespace local
