// The step logger of real runs: each line that show logs goes to standard output whole, in
// order and flushed, so that it interleaves correctly with error reports (also on standard
// output).
#pragma once

#include "morvel/testhelpers/testhelpers.h"

namespace local {

testhelpers::TestStepLogger* NewConsoleStepLogger();

}  // namespace local
