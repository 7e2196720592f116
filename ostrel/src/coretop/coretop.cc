/*
 * Fills the driver's registry with the verbs, functions and handlers of the core module.
 * RegisterWithDriver takes the Tools shared through the driver's core, or makes them, then
 * declares the extension points, registers the handlers built on those Tools and provides the
 * describer. A runner given to ProvideTestRunner is kept in a pointer outside any driver, so it
 * has to be set before registration to have an effect.
 */
#include "ostrel/coretop/coretop.h"

#include "basic/basic.h"
#include "describe.h"
#include "files/files.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/core.h"
#include "policy/policy.h"
#include "runmain/runmain.h"
#include "target/target.h"
#include "text/sensitive.h"
#include "text/text.h"
#include "time/time.h"
#include "vars/vars.h"

namespace coretop {

namespace {
// Set only by ProvideTestRunner, read only by RegisterWithDriver.
driverbottom::TestRunner* testRunner = nullptr;

// Tools stored earlier by another module are reused together with their options, so flags set
// through either module reach one Options object. The absent check comes first because NewTools
// stops on a filled slot. A value of another type stops the run instead of being replaced.
corebottom::Tools* sharedTools(driverbottom::CoreTools& core) {
  driverbottom::Value stored = core.RetrieveOther("ostrel");
  if (stored.IsAbsent()) return corebottom::NewTools(core, driverbottom::New<corebottom::Options>());
  auto* tools = stored.As<corebottom::Tools>();
  if (tools == nullptr) utils::Stopf("the value stored under ostrel is a %T, not a corebottom.Tools", {stored});
  return tools;
}
}  // namespace

// Only the pointer is kept, so the runner must outlive the registration that uses it; null takes
// it away again.
driverbottom::Error ProvideTestRunner(driverbottom::TestRunner* runner) {
  testRunner = runner;
  return {};
}

driverbottom::Error RegisterWithDriver(driverbottom::Driver* driver) {
  // Written before the Tools are looked up, so the line appears even when that lookup stops the
  // run.
  if (testRunner != nullptr) testRunner->ErrorHandlerFor("log")->WriteMsg("Installing things from ostrel\n");
  corebottom::Tools* tools = sharedTools(driver->ObtainCoreTools());
  driverbottom::RegisterI* reg = tools->Register();

  // The points are declared before handlers are registered under them. "blank" gets no entry here.
  reg->ExtensionPoint("target");
  reg->ExtensionPoint("policy-statements");
  reg->ExtensionPoint("policy-inner");
  reg->ExtensionPoint("blank");

  reg->Register("main-args", "main", runmain::MakeMainHandler(tools));
  reg->Register("attacher", "top-level", vars::NewMakeTopLevelAttacher(tools));
  reg->Register("top-level", "target", target::MakeCoreTargetVerb(tools));
  reg->Register("target", "ensure", basic::NewEnsureCommandHandler(tools));
  reg->Register("target", "find", basic::NewFindCommandHandler(tools));
  reg->Register("target", "coin", basic::NewMemoryCoinCommandHandler(tools));
  reg->Register("target", "env", basic::NewEnvCommandHandler(tools));
  reg->Register("target", "env.secret", basic::NewSecretEnvCommandHandler(tools));
  reg->Register("target", "show", basic::NewShowCommandHandler(tools));
  reg->Register("target", "files.dir", files::NewDirCommandHandler(tools));
  reg->Register("target", "files.copy", files::NewCopyCommandHandler(tools));
  reg->Register("target", "policy", policy::NewPolicyCommandHandler(tools));
  reg->Register("target", "attachPolicy", policy::NewAttachPolicyCommandHandler(tools));
  reg->Register("policy-statements", "allow", policy::NewPolicyAllowCommandHandler(tools));
  reg->Register("policy-inner", "action", policy::NewPolicyActionCommandHandler(tools));
  reg->Register("policy-inner", "condition", policy::NewPolicyConditionCommandHandler(tools));
  reg->Register("policy-inner", "principal", policy::NewPolicyPrincipalCommandHandler(tools));
  // Registers something that creates interpreters from the given function, not a finished handler,
  // and passes no Tools.
  reg->Register("prop-interpreter", "PolicyStatements",
                driverbottom::NewCreateInterpreter(policy::NewPolicyStatementInterpreter));
  reg->Register("function-defn", "hours", coretime::MakeHoursFunc(tools));
  reg->Register("function-defn", "join", text::MakeJoinFunc(tools));
  reg->Register("function-defn", "sensitive", text::MakeSensitiveFunc(tools));
  reg->ProvideDriver("ostrel.describe", NewDescriber());
  return {};
}

}  // namespace coretop
