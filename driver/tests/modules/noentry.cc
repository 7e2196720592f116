// A test module without RegisterWithDriver: the driver logs it and goes on.
#include "morvel/driverbottom/module.h"

extern "C" MORVEL_EXPORT int NotTheEntryPoint() { return 1; }
