#include "run.h"

#include <cstdlib>

#include "morvel/utils/log.h"
#include "morvel/utils/signals.h"
#include "pour/destination.h"
#include "remote/fleet.h"
#include "remote/process.h"

namespace local {

namespace {

// The stop hook the run's was put over: it goes on after the run's steps.
utils::StopHook& Below() {
  static auto* below = new utils::StopHook();
  return *below;
}

// A stop ends the process at once (no exit handler runs): the staged files are discarded, then
// the fleet is ended, and the stop goes on as it would.
void EndOnStop(const utils::Stopped& stopped) {
  EndCopyOnStop();
  if (RunState::This().fleetInUse) remote::EndFleetOnStop();
  if (Below()) Below()(stopped);
}

// The end of the process: the copy's summary comes before the fleet's end, which may end the
// process with the fleet's status.
void EndAtExit() {
  EndCopyAtExit();
  if (RunState::This().fleetInUse) remote::FinishRun(true);
}

}  // namespace

void RunState::TakeEnds() {
  static bool taken = [] {
    Below() = utils::SetStopHook(EndOnStop);
    return std::atexit(EndAtExit) == 0;
  }();
  (void)taken;
}

void RunState::FleetStarted() {
  if (fleetInUse) return;
  fleetInUse = true;
  TakeEnds();
  utils::OnStopSignal(remote::EndWorkProcesses);
}

}  // namespace local
