// A file written completely under a temporary name, waiting to be published over its name.
#pragma once

#include <sys/types.h>

#include <string>

#include "fs/attributes.h"
#include "fs/owned_fd.h"
#include "morvel/driverbottom/error.h"

namespace local {

// Still mode 0600, open, not yet durable. Move-only: it owns its descriptor, and exactly one
// holder publishes or discards it.
struct StagedFile {
  int dirfd = -1;    // the directory, held by the caller until the file is published
  std::string path;  // the final path, for messages
  std::string temp;  // its temporary name in the directory
  std::string name;  // its final name there
  OwnedFd fd;        // open for writing until published
  mode_t mode = 0;   // the bits it gets when published
  bool chown = false;  // give it uid and gid (those of the file it replaces, or the ones asked for)
  bool chownRequired = false;  // asked for: failing to give them fails the write
  uid_t uid = 0;
  gid_t gid = 0;
  dev_t device = 0;  // of its file system
  size_t bytes = 0;
  // When it replaces a regular file: the ACL and extended attributes it gets when published
  // (after the owner, which would clear a capability, and before the bits), as names and values.
  bool keepAttributes = false;
  KeptAttributes attributes;
};

// Makes the content of a staged file durable; on failure it is discarded.
driverbottom::Error SyncStaged(StagedFile& file);

// Gives a staged file its owner, the attributes it keeps, and bits, syncs it again when sync is
// set (its content must be durable already), closes it and renames it over its name. On failure
// it is discarded.
driverbottom::Error PublishStaged(StagedFile& file, bool sync);

// Closes and removes a staged file.
void DiscardStaged(StagedFile& file);

}  // namespace local
