#include "runmain/runmain.h"

#include "morvel/deploy.h"
#include "morvel/utils/format.h"

namespace runmain {

driverbottom::MainHandler* MakeMainHandler(corebottom::Tools* tools) { return driverbottom::New<mainHandler>(tools); }

void mainHandler::RunWithArgs(driverbottom::Driver& driver, const std::vector<std::string>& args) {
  // Failures are told to the user through the driver, which also makes the program's exit
  // status show that the run failed.
  std::vector<std::string> names;
  bool failed = false;
  for (const auto& arg : args) {
    if (arg == "--destroy") {
      tools_->Options->Destroy = true;
    } else if (arg == "--teardown") {
      tools_->Options->TearDown = true;
    } else if (!arg.empty() && arg[0] == '-') {
      driver.UserError(utils::Sprintf("unknown option: %s\n", {arg}));
      failed = true;
    } else {
      names.push_back(arg);
    }
  }
  if (failed) return;
  auto* run = morvel::NewMorvel(&driver, tools_);
  for (const auto& name : names) {
    if (auto error = run->Deploy({name})) {
      driver.UserError(utils::Sprintf("%v\n", {error}));
      return;
    }
  }
}

}  // namespace runmain
