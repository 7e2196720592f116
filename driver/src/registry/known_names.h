// What a registry can list, for hints about a name that is not registered: the driver's
// registry answers it; another Recall (a test's fake) may not, and then nothing is listed.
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

// The names recall has registered in point, when recall can list them.
inline std::vector<std::string> KnownNamesIn(driverbottom::Recall* recall, const std::string& point) {
  auto* names = dynamic_cast<KnownNames*>(recall);
  return names == nullptr ? std::vector<std::string>() : names->NamesIn(point);
}

}  // namespace registry
