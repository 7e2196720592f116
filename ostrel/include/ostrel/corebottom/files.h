// The value contracts of the file verbs: sources that pour files into destinations.
#pragma once

#include "ostrel/corebottom/core.h"

namespace corebottom {

// ---- File contracts -------------------------------------------------------------------------

// A readable byte source handed to FileDest::PourInto; Read answers the bytes read (0 at the
// end) and an error.
class Reader : public virtual driverbottom::Object {
 public:
  virtual std::pair<size_t, driverbottom::Error> Read(char* buffer, size_t size) = 0;
};

class FileDest;

// Something that can pour files: all of them (sub-directories through the destination's
// Relative) or one named file.
class FileSource : public virtual driverbottom::Object {
 public:
  virtual void PourAll(FileDest* dest) = 0;
  virtual void PourOut(const std::string& name, FileDest* dest) = 0;
};

struct RelativeResult {
  FileDest* dest = nullptr;
  driverbottom::Error error;
};

// Where files are poured; supplied by other modules. PourInto receives one file by its bare
// name and must have read what it wants by the time it returns (the source is closed then; no
// result: what the destination does with the content is its own business). Relative answers
// the destination for a nested directory, or an error.
class FileDest : public virtual driverbottom::Object {
 public:
  virtual void PourInto(const std::string& name, Reader* reader) = 0;
  virtual RelativeResult Relative(const std::string& name) = 0;
};

// The value a files.copy destination evaluates to; supplied by other modules.
class DestHolder : public virtual driverbottom::Object {
 public:
  virtual FileDest* ObtainDest() = 0;
};

}  // namespace corebottom
