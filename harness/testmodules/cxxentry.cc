// A module whose entry point was written without extern "C": its name is mangled, so morvel
// does not find it, ignores the module and says why.
#include "morvel/driverbottom/driverbottom.h"

MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  driver->ObtainCoreTools().Register->Register("function-defn", "never", 1.0);
  *result = {};
}
