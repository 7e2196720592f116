// The morvel program: collects scripts, applies environment files, loads modules and hands the
// remaining arguments to the main handler a module registered.
#include <string>
#include <vector>

#include "morvel/impl/run.h"
#include "morvel/utils/signals.h"

int main(int argc, char** argv) {
  // Before any thread starts (see morvel/utils/signals.h).
  utils::HandleStopSignals();
  if (argc < 2) {
    impl::Usage();
    return 1;
  }
  int status = impl::RunMorvel(std::vector<std::string>(argv + 1, argv + argc));
  // A signal after the run's last safe point: the stop hooks clean up instead of the exit
  // handlers finishing (a fleet's pending pour is dropped, not sent).
  utils::StopIfSignalled();
  return status;
}
