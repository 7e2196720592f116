// What the test harness offers test modules: a recorder, provided to the registry as the
// driver "harness.Recorder", to which a module writes one line per call it receives. The lines
// end up in the case's "records" file, in order.
#pragma once

#include <string>

#include "morvel/driverbottom/driverbottom.h"

namespace harness {

class Recorder : public virtual driverbottom::Object {
 public:
  // Records one line (a newline is added if missing).
  virtual void Record(const std::string& line) = 0;
};

// The recorder of the running harness, or null outside the harness.
inline Recorder* RecorderOf(driverbottom::CoreTools& tools) {
  return tools.Recall->ObtainDriver("harness.Recorder").As<Recorder>();
}

}  // namespace harness
