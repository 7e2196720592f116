// Directories held open by descriptor: opening a level from its parent without following a
// link, listing one, making its entries durable.
#pragma once

#include <string>
#include <vector>

#include "fs/owned_fd.h"
#include "morvel/driverbottom/error.h"

namespace local {

// Opens the sub-directory name of the directory open at dirfd (dirPath names it in messages),
// creating it first when create is set and it is missing. A symbolic link is refused, never
// followed; so is anything else that is not a directory. On success fd holds the new
// descriptor and created says whether this call made the directory.
struct SubdirResult {
  OwnedFd fd;
  bool created = false;
  bool missing = false;  // without create: it does not exist (error says so too)
  driverbottom::Error error;
};
SubdirResult OpenSubdirectory(int dirfd, const std::string& dirPath, const std::string& name, bool create);

// The names in the directory open at fd, "." and ".." left out; false with errno set on failure.
bool ListNames(int fd, std::vector<std::string>& names);

// Makes the directory open at fd durable (its entries and renames).
driverbottom::Error SyncDirectory(int fd, const std::string& path);

}  // namespace local
