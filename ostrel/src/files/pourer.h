// DirectoryPourer: an existing directory on the local file system whose files can be poured
// into a file destination.
#pragma once

#include <string>

#include "ostrel/corebottom/corebottom.h"

namespace files {

class DirectoryPourer;

struct PourerResult {
  DirectoryPourer* pourer = nullptr;
  driverbottom::Error error;
};

class DirectoryPourer : public virtual driverbottom::Object {
 public:
  explicit DirectoryPourer(std::string path) : Path(std::move(path)) {}

  // The pourer of the directory name under Path (joined and cleaned lexically).
  PourerResult Relative(const std::string& name);
  // Pours every file of the tree into dest: entries in ascending byte order of their names,
  // each sub-directory completely at its place through dest's Relative; symbolic links are
  // never descended into and are poured like files. A destination that is a FinishedDest is
  // told when each of its directories is done (the root last). The walk keeps its own stack, so
  // the depth of the tree does not reach the machine stack.
  void PourAll(corebottom::FileDest* dest);
  // Pours the one file name under Path into dest under its bare name. The reader is also a
  // SourceFile. A file that cannot be opened is logged and skipped: a symbolic link to nothing
  // as "could not open PATH", a socket as not a file, anything else with the reason after it, and then it counts
  // towards MissedFiles. A destination that is an UnpouredDest is told its name instead.
  void PourOut(const std::string& name, corebottom::FileDest* dest);

  // An absolute path that named an existing directory when the pourer was made; as given.
  const std::string Path;
};

// How many files the pourers of this process could not open for a reason other than being a
// symbolic link to nothing: a copy that missed one is incomplete.
size_t MissedFiles();

// How many files poured by the pourers of this process a destination could not read as one
// version (SourceTrouble::ChangedWhileRead): a copy that has one is incomplete too.
size_t ChangedFiles();

// A pourer for path, which must be absolute and name an existing directory (symbolic links
// followed).
PourerResult NewDirectoryPourer(const std::string& path);

}  // namespace files
