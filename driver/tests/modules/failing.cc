// A test module whose RegisterWithDriver fails.
#include "morvel/driverbottom/driverbottom.h"

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver*, driverbottom::Error* result) {
  *result = driverbottom::Error::New("refusing to register");
}
