// Loading modules: shared objects opened with immediate binding and global visibility (so that
// every module shares the driver's one copy of each class), whose exported RegisterWithDriver
// is called with the driver. Modules are never unloaded.
//
// Two mistakes of module authors get a log line that names the module and the remedy: an entry
// point compiled without extern "C" (the module is ignored, as any module without the entry
// point is), and a registration into an extension point that no module loaded before it has
// declared (the registry stops the program; the log line comes just before the stop).
#include <dlfcn.h>

#include <string_view>

#include "impl/driver.h"
#include "morvel/driverbottom/module.h"
#include "morvel/utils/log.h"

namespace impl {

namespace {

// The name the entry point has when it is compiled as a C++ function in the global namespace.
constexpr const char* kMangledEntry = "_Z18RegisterWithDriverPN12driverbottom6DriverEPNS_5ErrorE";
constexpr std::string_view kNoPoint = "there is no extension point ";

// While alive, a stop for an undeclared extension point is preceded by a log line naming the
// module being registered and the load-order rule; every stop then goes on as before.
class RegistrationStops {
 public:
  explicit RegistrationStops(const std::string& mod)
      : previous_(utils::SetStopHook([this, mod](const utils::Stopped& stop) {
          if (stop.message.rfind(kNoPoint, 0) == 0) {
            utils::Logf(
                "module %s uses the extension point %s, which no module loaded before it declares: modules "
                "register in the order of -m, so load the module that declares it first (ostrel.so declares "
                "target, blank, policy-statements and policy-inner)",
                {mod, stop.message.substr(kNoPoint.size())});
          }
          if (previous_) previous_(stop);
        })) {}
  ~RegistrationStops() { utils::SetStopHook(std::move(previous_)); }
  RegistrationStops(const RegistrationStops&) = delete;
  RegistrationStops& operator=(const RegistrationStops&) = delete;

 private:
  utils::StopHook previous_;
};

}  // namespace

driverbottom::Error DriverImpl::UseModule(const std::string& mod) {
  // A bare file name is a file in the current directory, not a library to search for.
  std::string path = mod.find('/') == std::string::npos ? "./" + mod : mod;
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    return driverbottom::Error::New(why != nullptr ? why : "cannot open " + mod);
  }
  void* entry = dlsym(handle, "RegisterWithDriver");
  if (entry == nullptr) {
    // The explanation comes first: the line that says the module is ignored stays the last
    // word on it.
    if (dlsym(handle, kMangledEntry) != nullptr) {
      utils::Logf("module %s defines RegisterWithDriver as a C++ function: declare it extern \"C\" MORVEL_EXPORT",
                  {mod});
    } else {
      utils::Logf(
          "module %s exports no entry point: a module exports extern \"C\" MORVEL_EXPORT void "
          "RegisterWithDriver(driverbottom::Driver*, driverbottom::Error*)",
          {mod});
    }
    utils::Logf("ignoring module %s as it does not have RegisterWithDriver", {mod});
    return {};
  }
  auto registerWithDriver = reinterpret_cast<driverbottom::RegisterWithDriverFn>(entry);
  driverbottom::Error result;
  RegistrationStops explained(mod);
  registerWithDriver(this, &result);
  return result;
}

}  // namespace impl
