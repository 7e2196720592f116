// Loading modules: shared objects opened with immediate binding and global visibility (so that
// every module shares the driver's one copy of each class), whose exported RegisterWithDriver
// is called with the driver. Modules are never unloaded.
#include <dlfcn.h>

#include "impl/driver.h"
#include "morvel/driverbottom/module.h"
#include "morvel/utils/log.h"

namespace impl {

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
    utils::Logf("ignoring module %s as it does not have RegisterWithDriver", {mod});
    return {};
  }
  auto registerWithDriver = reinterpret_cast<driverbottom::RegisterWithDriverFn>(entry);
  driverbottom::Error result;
  registerWithDriver(this, &result);
  return result;
}

}  // namespace impl
