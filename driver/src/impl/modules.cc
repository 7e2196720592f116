// Loading modules: shared objects opened with immediate binding and global visibility (so that
// every module shares the driver's one copy of each class), whose exported RegisterWithDriver
// is called with the driver. Modules are never unloaded.
//
// A module named without a directory (ostrel.so) is looked for in the current directory, then
// in each folder of MORVEL_MODULE_PATH, then in the installed modules folder; one with a slash
// is opened as given. When a bare name is found nowhere, the loader's answer for the current
// directory is the error, as for any module that cannot be opened, and a log line names every
// folder tried.
//
// Two mistakes of module authors get a log line that names the module and the remedy: an entry
// point compiled without extern "C" (the module is ignored, as any module without the entry
// point is), and a registration into an extension point that no module loaded before it has
// declared (the registry stops the program; the log line comes just before the stop).
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "impl/driver.h"
#include "morvel/driverbottom/module.h"
#include "morvel/utils/log.h"

// The installed modules folder relative to the installed program's folder (set by the build
// from the install layout).
#ifndef MORVEL_MODULES_FROM_BIN
#define MORVEL_MODULES_FROM_BIN "../lib/morvel/modules"
#endif

namespace impl {

// Forwards every registration to the registry and remembers, for the module being loaded, what
// it registered and the first Describer it provided.
class DriverImpl::recorder : public driverbottom::RegisterI {
 public:
  explicit recorder(driverbottom::RegisterI* registry) : registry_(registry) {}

  void ExtensionPoint(const std::string& name) override { registry_->ExtensionPoint(name); }
  void ProvideDriver(const std::string& name, const driverbottom::Value& value) override {
    registry_->ProvideDriver(name, value);
    if (current != nullptr && current->describer == nullptr && value.Obj() != nullptr)
      current->describer = driverbottom::Cast<driverbottom::Describer>(value.Obj());
  }
  void Register(const std::string& point, const std::string& name, const driverbottom::Value& value) override {
    registry_->Register(point, name, value);
    if (current != nullptr) current->names.emplace_back(point, name);
  }

  LoadedModule* current = nullptr;  // the module being loaded, or none

 private:
  driverbottom::RegisterI* registry_;
};

void DriverImpl::RecordRegistrations() {
  if (recorder_ != nullptr) return;
  recorder_ = driverbottom::New<recorder>(tools_->Register);
  tools_->Register = recorder_;
}

std::string InstalledModuleFolder(const std::string& exe) {
  size_t slash = exe.rfind('/');
  std::string bin = slash == std::string::npos ? "." : exe.substr(0, slash);
  return std::filesystem::path(bin + "/" + MORVEL_MODULES_FROM_BIN).lexically_normal().string();
}

std::vector<std::string> ModuleFolders() {
  std::vector<std::string> folders{"."};
  if (const char* path = std::getenv("MORVEL_MODULE_PATH")) {
    std::string_view rest = path;
    while (true) {
      size_t colon = rest.find(':');
      std::string_view folder = rest.substr(0, colon);
      if (!folder.empty()) folders.emplace_back(folder);
      if (colon == std::string_view::npos) break;
      rest.remove_prefix(colon + 1);
    }
  }
  char exe[PATH_MAX];
  ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
  if (n > 0) folders.push_back(InstalledModuleFolder(std::string(exe, static_cast<size_t>(n))));
  return folders;
}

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

namespace {

// The file a module name stands for: a path with a slash as given, a bare name in the first of
// the module folders that has it (the current directory when none has).
std::string moduleFile(const std::string& mod, bool& nowhere, std::vector<std::string>& tried) {
  nowhere = false;
  if (mod.find('/') != std::string::npos) return mod;
  tried = ModuleFolders();
  for (const std::string& folder : tried) {
    std::string path = folder + "/" + mod;
    if (access(path.c_str(), F_OK) == 0) return path;
  }
  nowhere = true;
  return "./" + mod;
}

}  // namespace

driverbottom::Error DriverImpl::UseModule(const std::string& mod) {
  bool nowhere = false;
  std::vector<std::string> tried;
  std::string path = moduleFile(mod, nowhere, tried);
  dlerror();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL);
  if (handle == nullptr) {
    const char* why = dlerror();
    if (nowhere) {
      std::string folders;
      for (const std::string& folder : tried) folders += (folders.empty() ? "" : ", ") + folder;
      utils::Logf("module %s is in none of the folders tried: %s (MORVEL_MODULE_PATH adds folders)", {mod, folders});
    }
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
  if (recorder_ != nullptr) {
    loaded_.push_back(driverbottom::New<LoadedModule>(LoadedModule{mod, {}, nullptr}));
    recorder_->current = loaded_.back();
  }
  registerWithDriver(this, &result);
  if (recorder_ != nullptr) recorder_->current = nullptr;
  return result;
}

}  // namespace impl
