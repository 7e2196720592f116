// The core module's registration: declares its extension points and fills the driver's
// registry with its main handler, attacher, verbs, property interpreter and function.
#pragma once

#include "morvel/driverbottom/driverbottom.h"

namespace coretop {

// Keeps the runner for the next RegisterWithDriver; a later call replaces it.
driverbottom::Error ProvideTestRunner(driverbottom::TestRunner* runner);

// Registers the module with the driver; never fails.
driverbottom::Error RegisterWithDriver(driverbottom::Driver* driver);

}  // namespace coretop
