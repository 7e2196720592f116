// The run record that --json prints after a deployment or a teardown: every line the last
// phase ran, with what it did here and on each machine of its host group (see docs/plan.md).
#pragma once

#include <string>

#include "ostrel/corebottom/record.h"

namespace plan {

struct RecordOptions {
  bool Json = false;     // print the document at the end of the run
  std::string File;      // where the document goes: standard output when empty
  bool Verbose = false;  // log every path written or removed
  bool TearDown = false;
  size_t ListLimit = 20;  // how many paths a list keeps, as in plans
};

// Makes the process's recorder and makes it active. With options.Json the document is printed
// once, whichever way the run ends: at the exit, from the stop hooks (a stop through the logger,
// a stop signal) with the stop's status and message, or when a module ends the process with
// RunRecorder::Finish. Call once, before the run's first target is resolved, so that its exit
// handler and stop hook come after those the modules register.
corebottom::RunRecorder* StartRecord(const RecordOptions& options);

// A failure the run reported without stopping (the model could not be built, say): the
// document says so.
void RecordFailure(const std::string& message);

// The document as it stands now (for tests and for printing).
std::string RecordJson();

}  // namespace plan
