#include "basicmath/basicmath.h"
#include "impl/driver.h"
#include "lists/lists.h"
#include "methods/methods.h"
#include "parser/lexicator/tokens.h"

namespace impl {

void RegisterBasicFunctions(driverbottom::CoreTools& tools) {
  for (const char* point : {"main-args", "top-level", "attacher", "prop-interpreter", "function-defn"}) {
    tools.Register->ExtensionPoint(point);
  }

  tools.Register->Register("function-defn", "->", methods::MakeInvokeFunc(tools));
  tools.Register->Register("function-defn", "sum", lists::MakeSumFunc(tools));

  // The built-in names live in the top scope, at a location that prints as "<no loc>".
  errorsink::Location* nowhere = driverbottom::New<errorsink::LineLoc>()->MakeLocation(0);
  driverbottom::Scope* top = tools.Repository->TopScope();
  (void)top->IntroduceSymbol("false", lexicator::NewNumberToken(nowhere, 0));
  (void)top->IntroduceSymbol("true", lexicator::NewNumberToken(nowhere, 1.0));

  basicmath::RegisterAll(tools);
}

}  // namespace impl
