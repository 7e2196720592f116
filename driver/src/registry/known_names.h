// What a registry can list, for hints about a name that is not registered: the driver's
// registry answers it; another Recall (a test's fake) may not, and then no hint is given.
#pragma once

#include <string>
#include <vector>

#include "morvel/driverbottom/coretools.h"

namespace registry {

class KnownNames {
 public:
  // The names registered in point (empty when there is no such point), in no particular order.
  virtual std::vector<std::string> NamesIn(const std::string& point) = 0;

 protected:
  ~KnownNames() = default;
};

// The lister of recall's names, or null when recall cannot list them (then no hint is given).
inline KnownNames* ListerOf(driverbottom::Recall* recall) { return dynamic_cast<KnownNames*>(recall); }

// The names recall has registered in point; empty when recall cannot list them.
inline std::vector<std::string> KnownNamesIn(driverbottom::Recall* recall, const std::string& point) {
  KnownNames* names = ListerOf(recall);
  return names == nullptr ? std::vector<std::string>() : names->NamesIn(point);
}

}  // namespace registry
