// For tests: turns every stop into a thrown utils::Stopped while the catcher is alive, so a
// test can check that (and how) the program would stop without ending the process.
#pragma once

#include <functional>
#include <string>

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

// The stop that run makes (status -1 and "(no stop)" when it returns normally).
inline utils::Stopped CatchStop(const std::function<void()>& run) {
  StopCatcher catcher;
  try {
    run();
  } catch (const utils::Stopped& stop) {
    return stop;
  }
  return {-1, "(no stop)"};
}

// The message of the stop that run makes, or "(no stop)".
inline std::string StopMessage(const std::function<void()>& run) { return CatchStop(run).message; }

}  // namespace testhelpers
