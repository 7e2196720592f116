// The module's exported entry points; they only forward to coretop.
#include "morvel/driverbottom/module.h"
#include "ostrel/coretop/coretop.h"

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  *result = coretop::RegisterWithDriver(driver);
}

extern "C" MORVEL_EXPORT void ProvideTestRunner(driverbottom::TestRunner* runner, driverbottom::Error* result) {
  *result = coretop::ProvideTestRunner(runner);
}
