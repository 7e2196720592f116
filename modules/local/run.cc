#include "run.h"

namespace local {

RunState& RunState::This() {
  static auto* run = new RunState();
  return *run;
}

}  // namespace local
