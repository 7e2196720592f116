// Running a program on this machine for Machine::RunProgram: by argument vector (never through
// a shell), in its own process group, with exactly the environment it is given.
#pragma once

#include <string>

#include "place/machine.h"

namespace local {

// Runs program here and waits for it: standard input /dev/null, standard output and error one
// pipe read as it comes (the last Ran::kOutputKept bytes kept), working directory "/", every
// signal at its default action. At its timeout, or when a stop signal came (utils/signals.h),
// its process group gets SIGTERM and, 2 s later, SIGKILL. Once the program has ended, output
// still arriving from what it left running in the background is read for 100 ms more, never
// waited for. Called on the program's main thread.
Ran RunHere(const Program& program);

// Where argv0 is found: itself when it holds a "/", else the first file of that name in the
// directories of path (an empty entry is skipped); either must be an executable regular file
// (links followed). "" when there is none.
std::string FindProgram(const std::string& argv0, const std::string& path);

}  // namespace local
