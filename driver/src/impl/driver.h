// The driver object: the one object modules see of the driver program. It builds and owns the
// shared services (registry, error reporter, repository, runtime storage, in one CoreTools),
// collects script files and environment files at start-up, loads modules, and later parses and
// resolves every collected script on request (DoStuff).
#pragma once

#include <string>
#include <vector>

#include "morvel/driverbottom/coretools.h"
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
};

// Builds the registry, the reporter over sink, the repository, the runtime storage and the tools,
// in that order, then installs the driver's extension points and built-ins.
DriverImpl* NewDriver(errorsink::ErrorSink* sink, utils::Writer& userErrorsTo);

// Declares the driver's extension points and registers its built-in functions and names.
void RegisterBasicFunctions(driverbottom::CoreTools& tools);

struct ArgResult {
  std::string value;
  driverbottom::Error err;
};

// The argument after position i, or an error with the text err when there is none.
ArgResult nextArg(const std::vector<std::string>& args, size_t i, const std::string& err);

}  // namespace impl
