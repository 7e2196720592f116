#include "runmain/runmain.h"

#include <cstdio>

#include "morvel/deploy.h"
#include "morvel/utils/format.h"
#include "morvel/utils/writer.h"
#include "ostrel/corebottom/plan.h"
#include "plan/plan.h"

namespace runmain {

namespace {

// A positive decimal integer that fits an int, or 0.
int positive(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

}  // namespace

driverbottom::MainHandler* MakeMainHandler(corebottom::Tools* tools) { return driverbottom::New<mainHandler>(tools); }

std::vector<std::string> mainHandler::readArgs(driverbottom::Driver& driver, const std::vector<std::string>& args,
                                               bool& failed) {
  corebottom::Options* options = tools_->Options;
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg == "--destroy") {
      options->Destroy = true;
    } else if (arg == "--teardown") {
      options->TearDown = true;
    } else if (arg == "--plan") {
      options->Plan = true;
    } else if (arg == "--check") {
      options->Check = true;
    } else if (arg == "--json") {
      options->Json = true;
    } else if (arg == "--verbose") {
      options->Verbose = true;
    } else if (arg == "--parallel") {
      if (i + 1 >= args.size()) {
        driver.UserError("--parallel needs the number of hosts to work on at once\n");
        failed = true;
      } else if (int n = positive(args[++i]); n > 0) {
        options->Parallel = n;
      } else {
        driver.UserError(utils::Sprintf("--parallel needs a positive integer, not %s\n", {args[i]}));
        failed = true;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      driver.UserError(utils::Sprintf("unknown option: %s\n", {arg}));
      failed = true;
    } else {
      names.push_back(arg);
    }
  }
  if (!options->Plan && !options->Check) {
    for (const auto& [set, option] : {std::pair{options->Json, "--json"}, std::pair{options->Verbose, "--verbose"}}) {
      if (!set) continue;
      driver.UserError(utils::Sprintf("%s works only with --plan or --check\n", {option}));
      failed = true;
    }
  }
  return names;
}

void mainHandler::RunWithArgs(driverbottom::Driver& driver, const std::vector<std::string>& args) {
  // Failures are told to the user through the driver, which also makes the program's exit
  // status show that the run failed.
  bool failed = false;
  std::vector<std::string> names = readArgs(driver, args, failed);
  if (failed) return;
  auto* run = morvel::NewMorvel(&driver, tools_);
  for (const auto& name : names) {
    if (auto error = run->Deploy({name})) {
      driver.UserError(utils::Sprintf("%v\n", {error}));
      return;
    }
  }
  corebottom::Options* options = tools_->Options;
  if (names.empty() || !(options->Plan || options->Check)) return;
  const plan::Plan& planned = run->Planned();
  const corebottom::Secrets& secrets = *corebottom::SecretsOf(*tools_->Core);
  utils::StdoutWriter().Write(options->Json ? plan::Json(planned, secrets)
                                            : plan::Text(planned, secrets, options->Verbose));
  std::fflush(stdout);
  if (options->Check && planned.Count().AnyChange()) {
    tools_->StoreOther(driverbottom::EXIT_STATUS_KEY, static_cast<int64_t>(CHECK_FOUND_CHANGES));
  }
}

}  // namespace runmain
