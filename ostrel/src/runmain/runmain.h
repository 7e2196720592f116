// The core module's main handler: reads "--destroy" and "--teardown", takes every other
// argument as a target name and deploys the named targets one after another.
#pragma once

#include "ostrel/corebottom/core.h"

namespace runmain {

class mainHandler : public driverbottom::MainHandler {
 public:
  explicit mainHandler(corebottom::Tools* tools) : tools_(tools) {}
  // Failures are printed on standard output, never returned.
  void RunWithArgs(driverbottom::Driver& driver, const std::vector<std::string>& args) override;

 private:
  corebottom::Tools* tools_;
};

driverbottom::MainHandler* MakeMainHandler(corebottom::Tools* tools);

}  // namespace runmain
