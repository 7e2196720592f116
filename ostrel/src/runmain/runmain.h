// The core module's main handler: reads its options, takes every other argument as a target
// name and deploys the named targets one after another.
//
//   --destroy       actions marked "destroy" are torn down while the others are updated
//   --teardown      tear the targets down instead of updating them
//   --plan          stop after the desired state and print what the run would change
//   --check         the same, and the exit status says whether anything would change
//   --json          with --plan or --check: the plan as one JSON document; on a deployment
//                   or a teardown: the run record (what every line did), printed at the end
//   --json=FILE     the same document, written to FILE instead of standard output
//   --verbose       with --plan or --check: list what would not change too; on a run: log
//                   every path written or removed
//   --no-progress   no progress line on a terminal
//   --parallel N    how many remote hosts are worked on at once (N a positive integer)
//   --diff          with --plan or --check: show how the contents of files would change
//   --limit P[,P]   every group of machines keeps only those whose name or address matches
//                   one of the globs (repeatable; the patterns add up)
//   --rollback      switch the releases of the targets back to the one before (not with
//                   --teardown; refused when no loaded module acts on it)
#pragma once

#include "ostrel/corebottom/core.h"

namespace runmain {

// The exit status of a drift check that finds something to change.
inline constexpr int CHECK_FOUND_CHANGES = 3;

class mainHandler : public driverbottom::MainHandler {
 public:
  explicit mainHandler(corebottom::Tools* tools) : tools_(tools) {}
  // Failures are printed on standard output, never returned.
  void RunWithArgs(driverbottom::Driver& driver, const std::vector<std::string>& args) override;

 private:
  // Reads the options into the shared Options and answers the target names; every mistake
  // is told to the user, and failed is set.
  std::vector<std::string> readArgs(driverbottom::Driver& driver, const std::vector<std::string>& args, bool& failed);

  corebottom::Tools* tools_;
  std::string jsonFile_;     // --json=FILE
  bool noProgress_ = false;  // --no-progress
};

driverbottom::MainHandler* MakeMainHandler(corebottom::Tools* tools);

}  // namespace runmain
