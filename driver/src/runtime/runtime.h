// The runtime storage: values of the scripts' variables per mode and per step.
#pragma once

#include "morvel/driverbottom/contracts.h"
#include "morvel/errorsink/errorsink.h"

namespace runtime {

// A storage in mode 0 with no steps. The registry and the repository are kept but not consulted;
// Errorf reports to sink.
driverbottom::RuntimeStorage* NewRuntimeStorage(driverbottom::Recall* registry, driverbottom::Repository* repo,
                                                errorsink::ErrorSink* sink);

}  // namespace runtime
