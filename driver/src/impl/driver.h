// The driver object: the one object modules see of the driver program. It builds and owns the
// shared services (registry, error reporter, repository, runtime storage, in one CoreTools),
// collects script files and environment files at start-up, loads modules, and later parses and
// resolves every collected script on request (DoStuff).
#pragma once

#include <string>
#include <vector>

#include "morvel/driverbottom/coretools.h"
#include "morvel/driverbottom/describe.h"
#include "morvel/errorsink/errorsink.h"
#include "morvel/utils/writer.h"

namespace impl {

// The suffix of script files.
inline constexpr const char* SCRIPT_SUFFIX = ".mrvl";

class DriverImpl : public driverbottom::Driver {
 public:
  DriverImpl(driverbottom::CoreTools* tools, utils::Writer& userErrorsTo)
      : tools_(tools), userErrorsTo_(userErrorsTo) {}

  void AddSymbolListener(driverbottom::SymbolListener* listener) override;
  driverbottom::Error DoStuff() override;
  bool FindAndReadEnvs(const std::vector<std::string>& dirs, const std::string& file) override;
  driverbottom::CoreTools& ObtainCoreTools() override { return *tools_; }
  driverbottom::Error ReadScriptsFrom(const std::string& indir) override;
  void Traverse(driverbottom::RepositoryTraverser& traverser) override;
  driverbottom::Error UseModule(const std::string& mod) override;
  // Writes msg unchanged (no newline is added).
  void UserError(const std::string& msg) override;

  // Whether anything was told to the user as a failure: a user error, or a script error
  // reported through the error reporter. The program's exit status shows it.
  bool RunFailed() const;

  // What one module registered while it was loaded, once RecordRegistrations is on.
  struct LoadedModule {
    std::string name;  // as given to UseModule
    std::vector<std::pair<std::string, std::string>> names;  // (extension point, name), in order
    driverbottom::Describer* describer = nullptr;  // the first Describer it provided, if any
  };

  // From now on, every registration a module makes while UseModule loads it is remembered
  // (for --describe). Registrations still go to the registry, unchanged.
  void RecordRegistrations();
  const std::vector<LoadedModule*>& Loaded() const { return loaded_; }

 private:
  // A collected script: its bare name and the directory it was found in.
  struct scriptFile {
    std::string name;
    std::string dir;
  };

  driverbottom::CoreTools* tools_;
  utils::Writer& userErrorsTo_;
  std::vector<scriptFile> input_;
  bool userErrorWritten_ = false;
  class recorder;
  recorder* recorder_ = nullptr;  // installed by RecordRegistrations; lives as long as the process
  std::vector<LoadedModule*> loaded_;
};

// Builds the registry, the reporter over sink, the repository, the runtime storage and the tools,
// in that order, then installs the driver's extension points and built-ins.
DriverImpl* NewDriver(errorsink::ErrorSink* sink, utils::Writer& userErrorsTo);

// Declares the driver's extension points and registers its built-in functions and names.
void RegisterBasicFunctions(driverbottom::CoreTools& tools);

// The folders a module named without a directory is looked for in, in order: the current
// directory ("."), each folder of MORVEL_MODULE_PATH (colon-separated; empty entries skipped),
// then the installed modules folder, found relative to the running program.
std::vector<std::string> ModuleFolders();

// The installed modules folder for the program at exe (<prefix>/bin/morvel gives
// <prefix>/lib/morvel/modules, as installed).
std::string InstalledModuleFolder(const std::string& exe);

// The text of --describe: every loaded module with the names it registered and one line of
// help each (name empty), or everything about the names called name. Answers false when
// nothing is called name.
bool Describe(const std::vector<DriverImpl::LoadedModule*>& loaded, const std::string& name, std::string& out);

struct ArgResult {
  std::string value;
  driverbottom::Error err;
};

// The argument after position i, or an error with the text err when there is none.
ArgResult nextArg(const std::vector<std::string>& args, size_t i, const std::string& err);

}  // namespace impl
