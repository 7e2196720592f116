// The files one copy has written under temporary names, made durable and published together.
//
// Syncing every file before its rename makes a first deployment as slow as the disk's flushes
// (two per file). A copy therefore writes a batch of files (up to BatchLimit, and always those
// of the whole copy when it is smaller), each still private under its temporary name, then:
//   1. makes all their content durable at once: one syncfs of the destination's file system
//      ("syncfs", the default), or an fsync of each from a small pool of threads ("threads");
//   2. gives each its bits and owner, and renames it over its name, in the order they came;
//   3. makes the renames durable: a second syncfs, or an fsync of each directory (threads).
// Nothing is half-written under a final name at any moment, and once the copy's summary says
// a file was written, a power cut does not lose it. MORVEL_LOCAL_SYNC=each restores one sync
// per file and per directory, renamed as it goes.
#pragma once

#include <string>
#include <vector>

#include "fs/staged_file.h"

namespace local {

struct CopyStats;

enum class Durability { Each, Syncfs, Threads };

// From MORVEL_LOCAL_SYNC: "each", "threads", "syncfs"; unset or empty: syncfs. Any other value stops the
// program.
Durability ChosenDurability();

// The same, or the error that names the variable and the values it takes.
driverbottom::Error ReadDurability(Durability& how);

// Told when the staged files of one directory have been published (or discarded).
class StagedOwner {
 public:
  virtual void Published(int count) = 0;

 protected:
  ~StagedOwner() = default;
};

class PendingFiles {
 public:
  // rootfd: a descriptor on the destination's file system that stays open (the locked root).
  PendingFiles(int rootfd, CopyStats* stats, Durability how);

  Durability How() const { return how_; }
  // Takes file, staged in a directory of owner; publishes the batch when it is full. Counts
  // the file in the copy's summary once it is published.
  void Add(StagedFile file, StagedOwner* owner);
  // Something changed in a directory besides these files (it was made, a leftover was
  // removed): the next publication syncs the file system (syncfs); with threads the directory
  // syncs itself.
  void MarkDirty() { dirty_ = true; }
  // Whether the directory open at fd is on the root's file system (which a syncfs covers).
  bool OnRootFileSystem(int fd) const;
  // Publishes everything staged and makes it durable. A failure stops the program through the
  // logger, after the files not yet published are removed.
  void Publish();
  // Removes everything staged (the program is ending without having finished the copy).
  void Discard();
  bool Empty() const { return files_.empty(); }

 private:
  [[noreturn]] void Fail(const driverbottom::Error& error, size_t from);
  void SyncAll(const std::vector<int>& fds, const char* what, size_t failFrom);

  // syncfs of every file system the staged files are on (by a descriptor of each: the files'
  // own, or their directories' once they are renamed).
  void SyncFileSystems(bool files);

  const int rootfd_;
  dev_t rootDevice_ = 0;
  CopyStats* const stats_;
  const Durability how_;
  const size_t limit_;
  bool dirty_ = false;
  std::vector<StagedFile> files_;
  std::vector<StagedOwner*> owners_;
};

}  // namespace local
