#include "morvel/impl/run.h"

#include <cstdio>

#include "impl/driver.h"
#include "morvel/utils/log.h"

namespace impl {

namespace {

void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

}  // namespace

void Usage() { Print("Usage: morvel [-m|--module module] <target> ...\n"); }

int RunMorvel(const std::vector<std::string>& args) { return RunMorvelWithConfig(nullptr, args); }

ArgResult nextArg(const std::vector<std::string>& args, size_t i, const std::string& err) {
  if (i + 1 >= args.size()) return {"", driverbottom::Error::New(err)};
  return {args[i + 1], {}};
}

int RunMorvelWithConfig(std::function<driverbottom::Error(driverbottom::Driver&)> config,
                        const std::vector<std::string>& args) {
  errorsink::ErrorSink* sink = errorsink::NewConsoleSink();
  DriverImpl* driver = NewDriver(sink, utils::StdoutWriter());
  if (config) {
    if (driverbottom::Error err = config(*driver)) utils::Stop(err.Text());
  }

  std::vector<std::string> dirs, envs, modules, others;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    std::vector<std::string>* into = nullptr;
    const char* missing = nullptr;
    if (arg == "-d") {
      into = &dirs, missing = "there is no argument dir";
    } else if (arg == "-e") {
      into = &envs, missing = "there is no argument env";
    } else if (arg == "-m" || arg == "--module") {
      into = &modules, missing = "there is no argument module";
    } else {
      others.push_back(arg);
      continue;
    }
    auto [value, err] = nextArg(args, i, missing);
    if (err) {
      Print(err.Text() + "\n");
      return 1;
    }
    into->push_back(value);
    i++;
  }

  if (dirs.empty()) {
    Print("no script directories specified");
    return 1;
  }
  for (const auto& dir : dirs) {
    utils::Logf("loading scripts from %s\n", {dir});
    if (driver->ReadScriptsFrom(dir)) return 1;
  }
  for (const auto& env : envs) {
    std::string file = env + ".envs";
    utils::Logf("reading envs from %s\n", {file});
    if (!driver->FindAndReadEnvs(dirs, file)) {
      Print(utils::Sprintf("did not find any files called %s in the specified directories\n", {file}));
      return 1;
    }
  }
  for (const auto& mod : modules) {
    if (driverbottom::Error err = driver->UseModule(mod)) {
      Print(utils::Sprintf("Could not open module %s: %v\n", {mod, err}));
      return 1;
    }
  }

  auto* handler = driver->ObtainCoreTools().Recall->Find("main-args", "main").As<driverbottom::MainHandler>();
  if (handler == nullptr) {
    utils::Log("no loaded module runs targets: load the core module first (-m ostrel.so, then -m local.so for its kinds)");
    utils::Stop("main handler was not a MainHandler");
  }
  handler->RunWithArgs(*driver, others);
  // The main handler reports its own failures; the status tells scripts and CI about them.
  if (driver->RunFailed()) return 1;
  driverbottom::Value asked = driver->ObtainCoreTools().RetrieveOther(driverbottom::EXIT_STATUS_KEY);
  return asked.IsInteger() ? static_cast<int>(asked.Integer()) : 0;
}

}  // namespace impl
