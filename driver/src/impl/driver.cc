/*
 * Builds the driver with its shared services and carries scripts from directories to a resolved
 * repository. ReadScriptsFrom only collects file names; DoStuff later parses them and resolves the
 * result, so calls that add directories, environment files or listeners belong before it. Failures
 * reach RunFailed by two ways, the flag set by UserError and the errors held by the reporter.
 */
#include "impl/driver.h"

#include "morvel/utils/envs.h"
#include "morvel/utils/files.h"
#include "morvel/utils/log.h"
#include "morvel/utils/secrets.h"
#include "parser/blocker/blocker.h"
#include "registry/registry.h"
#include "repo/repo.h"
#include "runtime/runtime.h"

namespace impl {

DriverImpl* NewDriver(errorsink::ErrorSink* sink, utils::Writer& userErrorsTo) {
  registry::Registry* reg = registry::NewRegistry();
  errorsink::ErrorReporter* reporter = errorsink::NewErrorReporter(sink);
  driverbottom::Repository* repository = repo::NewRepository();
  driverbottom::RuntimeStorage* storage = runtime::NewRuntimeStorage(reg, repository, sink);
  driverbottom::CoreTools* tools = driverbottom::NewTools(reporter, reg, repository, storage);
  // The tools are built from the registry, so it can be given them only now, and before the
  // built-ins are registered through them.
  reg->BindTools(tools);
  RegisterBasicFunctions(*tools);
  return driverbottom::New<DriverImpl>(tools, userErrorsTo);
}

void DriverImpl::AddSymbolListener(driverbottom::SymbolListener* listener) {
  tools_->Repository->AddSymbolListener(listener);
}

void DriverImpl::Traverse(driverbottom::RepositoryTraverser& traverser) { tools_->Repository->Traverse(traverser); }

void DriverImpl::UserError(const std::string& msg) {
  userErrorWritten_ = true;
  userErrorsTo_.Write(utils::MaskSecrets(msg));
}

bool DriverImpl::RunFailed() const { return userErrorWritten_ || tools_->Reporter->HasErrors(); }

driverbottom::Error DriverImpl::ReadScriptsFrom(const std::string& indir) {
  auto [names, err] = utils::FindFiles(indir, SCRIPT_SUFFIX);
  if (err) {
    std::string text = utils::Sprintf("could not read dir %s: %v\n", {indir, err});
    std::fwrite(text.data(), 1, text.size(), stdout);
    return err;
  }
  // Appended, so scripts of several directories are parsed in the order the directories were read.
  for (auto& name : names) input_.push_back({std::move(name), indir});
  return {};
}

bool DriverImpl::FindAndReadEnvs(const std::vector<std::string>& dirs, const std::string& file) {
  bool found = false;
  for (const auto& dir : dirs) {
    std::string path = utils::JoinPath(dir, file);
    auto [envs, err] = utils::ReadEnvs(path);
    if (err) {
      utils::Logf("Failed to read %s: %v\n", {path, err});
      return false;
    }
    // No envs and no error means that this directory lacks the file, and the search goes on; one
    // directory that has it is enough. An error stops at once, with the variables of earlier
    // directories already set.
    if (envs) {
      utils::SetEnvs(*envs);
      found = true;
    }
  }
  if (!found) utils::Log(utils::EnvsNotFoundHint(dirs, file));
  return found;
}

driverbottom::Error DriverImpl::DoStuff() {
  for (const auto& file : input_) {
    std::string path = utils::JoinPath(file.dir, file.name);
    tools_->Repository->ReadingFile(file.name);
    blocker::Parse(*tools_, file.name, path);
  }
  // Checked after the loop, so one run reports the parse errors of all the scripts; resolving
  // starts only when there are none.
  if (tools_->Reporter->HasErrors()) return driverbottom::Error::New("errors during parsing");
  bool failed = tools_->Repository->ResolveAll(*tools_);
  if (failed || tools_->Reporter->HasErrors()) return driverbottom::Error::New("errors during resolving");
  return {};
}

}  // namespace impl
