/*
 * Makes the Tools for a core and stores it under "ostrel", stopping if that name already holds a
 * value.
 */
#include "morvel/utils/log.h"
#include "ostrel/corebottom/core.h"

namespace corebottom {

Tools* NewTools(driverbottom::CoreTools& core, Options* options) {
  if (!core.RetrieveOther("ostrel").IsAbsent()) utils::Stop("NewTools called with ostrel already bound");
  auto* tools = driverbottom::New<Tools>(&core, options);
  core.StoreOther("ostrel", tools);
  return tools;
}

}  // namespace corebottom
