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

class FileSource : public virtual driverbottom::Object {
 public:
  virtual void PourAll(FileDest* dest) = 0;
  virtual void PourOut(const std::string& name, FileDest* dest) = 0;
};

struct RelativeResult {
  FileDest* dest = nullptr;
  driverbottom::Error error;
};

class FileDest : public virtual driverbottom::Object {
 public:
  virtual void PourInto(const std::string& name, Reader* reader) = 0;
  virtual RelativeResult Relative(const std::string& name) = 0;
};

class DestHolder : public virtual driverbottom::Object {
 public:
  virtual FileDest* ObtainDest() = 0;
};

}  // namespace corebottom
