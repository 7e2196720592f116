// One run's deployments: reads and resolves the scripts once, then drives each named target
// through the phases, exporting the symbols after each phase to a test storer if one is
// provided. A plan (--plan, --check) stops after the desired state and, instead of the last
// phase, adds what it would do to the run's plan.
#pragma once

#include <string>
#include <vector>

#include "ostrel/corebottom/core.h"
#include "plan/plan.h"

namespace morvel {

class MorvelImpl : public virtual driverbottom::Object {
 public:
  MorvelImpl(driverbottom::Driver* driver, corebottom::Tools* tools) : driver_(driver), tools_(tools) {}

  driverbottom::Error Deploy(const std::vector<std::string>& targetNames);
  // What the targets deployed so far would have done, when the run plans.
  const plan::Plan& Planned() const { return plan_; }

 private:
  struct found {
    std::vector<corebottom::Target*> targets;
    driverbottom::Error error;
  };
  found findTargets(const std::vector<std::string>& names);
  void dumpCurrentSymbols();

  driverbottom::Driver* driver_;
  corebottom::Tools* tools_;
  bool resolved_ = false;  // phase 0 has run for this run
  plan::Plan plan_;
};

MorvelImpl* NewMorvel(driverbottom::Driver* driver, corebottom::Tools* tools);

}  // namespace morvel
