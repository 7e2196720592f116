// The module entry points, looked up by name in every loaded shared object.
//
//   extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver,
//                                                    driverbottom::Error* result);
//
// The module registers itself and leaves *result empty on success, or sets it to the error.
#pragma once

#include "morvel/driverbottom/contracts.h"

#define MORVEL_EXPORT __attribute__((visibility("default")))

namespace driverbottom {
using RegisterWithDriverFn = void (*)(Driver* driver, Error* result);
using ProvideTestRunnerFn = void (*)(TestRunner* runner, Error* result);
}  // namespace driverbottom
