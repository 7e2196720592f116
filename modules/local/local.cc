// The local module's entry point: registers its resource kinds under "blank", their help for
// --describe and, unless a test harness provided one, the step logger that prints what show logs.
#include "kinds/command.h"
#include "kinds/describe.h"
#include "kinds/directory.h"
#include "kinds/file.h"
#include "kinds/host.h"
#include "kinds/link.h"
#include "kinds/policyfile.h"
#include "kinds/release.h"
#include "kinds/text.h"
#include "morvel/driverbottom/driverbottom.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"
#include "remote/limit.h"
#include "run.h"
#include "settings.h"
#include "steplogger.h"

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  driverbottom::CoreTools& core = driver->ObtainCoreTools();
  // The core module declares "blank" and keeps its tools under "ostrel" when it registers.
  if (core.RetrieveOther("ostrel").As<corebottom::Tools>() == nullptr) {
    *result = utils::Errorf("the core module (ostrel) must be loaded before local");
    return;
  }
  // The run's state, made now so that it outlives everything the kinds do.
  local::RunState::This();
  // The run's --limit, read when a group of machines is made.
  remote::UseLimit(core.RetrieveOther("ostrel").As<corebottom::Tools>());
  // A malformed setting stops the program before any script runs.
  if (driverbottom::Error err = local::CheckSettings()) utils::Stop(err.Text());
  core.Register->Register("blank", "Directory", local::NewDirectoryKind());
  core.Register->Register("blank", "PolicyFile", local::NewPolicyFileKind());
  core.Register->Register("blank", "Text", local::NewTextKind());
  core.Register->Register("blank", "Host", local::NewHostKind());
  core.Register->Register("blank", "Command", local::NewCommandKind());
  // Releases, which --rollback switches back.
  core.Register->Register("blank", "Release", local::NewReleaseKind());
  corebottom::HandlesRollback(core);
  core.Register->Register("blank", "File", local::NewFileKind());
  core.Register->Register("blank", "Link", local::NewLinkKind());
  core.Register->ProvideDriver("local.describe", local::NewDescriber());
  if (core.Recall->ObtainDriver("testhelpers.TestStepLogger").IsAbsent())
    core.Register->ProvideDriver("testhelpers.TestStepLogger", local::NewConsoleStepLogger());
}
