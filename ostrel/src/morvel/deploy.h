// One run's deployments: reads and resolves the scripts once, then drives each named target
// through the phases, exporting the symbols after each phase to a test storer if one is
// provided.
#pragma once

#include <string>
#include <vector>

#include "ostrel/corebottom/core.h"

namespace morvel {

class MorvelImpl : public virtual driverbottom::Object {
 public:
  MorvelImpl(driverbottom::Driver* driver, corebottom::Tools* tools) : driver_(driver), tools_(tools) {}

  driverbottom::Error Deploy(const std::vector<std::string>& targetNames);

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
};

MorvelImpl* NewMorvel(driverbottom::Driver* driver, corebottom::Tools* tools);

}  // namespace morvel
