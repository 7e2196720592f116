// morvel_harness: the embedding test program. It runs morvel as the program does, with a
// configuration that, before any module is loaded, hands the core module a test runner and
// provides the drivers a deployment reports to; everything they receive is written to files
// in the record directory as it arrives.
//
//   morvel_harness --record DIR [--core MODULE] morvel-arguments...
#include <dlfcn.h>

#include <cstdio>
#include <string>
#include <vector>

#include "morvel/driverbottom/module.h"
#include "morvel/impl/run.h"
#include "recording.h"

namespace {

driverbottom::Error GiveRunner(const std::string& core, const std::string& dir) {
  void* module = dlopen(core.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (module == nullptr) return driverbottom::Error::New(std::string("harness: ") + dlerror());
  auto provide = reinterpret_cast<driverbottom::ProvideTestRunnerFn>(dlsym(module, "ProvideTestRunner"));
  if (provide == nullptr) return driverbottom::Error::New("harness: " + core + " has no ProvideTestRunner");
  driverbottom::Error result;
  provide(driverbottom::New<harness::Runner>(dir), &result);
  return result;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  std::string dir, core;
  size_t i = 0;
  for (; i + 1 < args.size(); i += 2) {
    if (args[i] == "--record") {
      dir = args[i + 1];
    } else if (args[i] == "--core") {
      core = args[i + 1];
    } else {
      break;
    }
  }
  if (dir.empty()) {
    std::fprintf(stderr, "usage: morvel_harness --record DIR [--core MODULE] morvel-arguments...\n");
    return 64;
  }
  std::vector<std::string> rest(args.begin() + static_cast<long>(i), args.end());
  auto config = [&](driverbottom::Driver& driver) -> driverbottom::Error {
    if (!core.empty()) {
      if (auto error = GiveRunner(core, dir)) return error;
    }
    auto* reg = driver.ObtainCoreTools().Register;
    reg->ProvideDriver("testhelpers.TestStorer", driverbottom::New<harness::Storer>(dir));
    reg->ProvideDriver("testhelpers.TestStepLogger", driverbottom::New<harness::StepLogger>(dir));
    reg->ProvideDriver("harness.Recorder", driverbottom::New<harness::FileRecorder>(dir));
    return {};
  };
  int status = impl::RunMorvelWithConfig(config, rest);
  std::fflush(stdout);
  return status;
}
