// For tests: turns every stop into a thrown utils::Stopped while the catcher is alive, so a
// test can check that (and how) the program would stop without ending the process.
#pragma once

#include "morvel/utils/log.h"

namespace testhelpers {

class StopCatcher {
 public:
  StopCatcher() : previous_(utils::SetStopHook([](const utils::Stopped& stop) { throw stop; })) {}
  ~StopCatcher() { utils::SetStopHook(std::move(previous_)); }
  StopCatcher(const StopCatcher&) = delete;
  StopCatcher& operator=(const StopCatcher&) = delete;

 private:
  utils::StopHook previous_;
};

}  // namespace testhelpers
