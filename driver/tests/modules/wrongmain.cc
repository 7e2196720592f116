// A test module that registers something that is not a MainHandler as the main handler.
#include "morvel/driverbottom/driverbottom.h"

namespace {
class notAHandler : public driverbottom::Object {};
}  // namespace

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  driver->ObtainCoreTools().Register->Register("main-args", "main", driverbottom::New<notAHandler>());
  *result = driverbottom::Error();
}
