// The program's start-up: turns the command line into a configured driver and hands control to
// the main handler that a module registered under ("main-args", "main").
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "morvel/driverbottom/contracts.h"

namespace impl {

// Prints the usage line on standard output.
void Usage();

// RunMorvelWithConfig with no configuration procedure.
int RunMorvel(const std::vector<std::string>& args);

// Builds the driver, lets config (if any) adjust it, applies the options "-d", "-e", "-m" and
// "--module", and calls the main handler with every other argument. Answers the exit status.
int RunMorvelWithConfig(std::function<driverbottom::Error(driverbottom::Driver&)> config,
                        const std::vector<std::string>& args);

}  // namespace impl
