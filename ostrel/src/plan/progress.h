// The progress line: on a terminal, while a run pours files or works on a fleet, one line on
// standard error says how far it is (files, bytes, machines done, rate). It is drawn at most
// ten times a second by a thread of its own, and cleared before any log line is written (a
// hook on the log output), at a stop, and when the run ends, so log lines never mix with it.
#pragma once

#include <cstdint>

namespace plan {

// Starts the progress for this process when standard error is a terminal (nothing otherwise;
// the line appears once the first file or machine is counted). Call once, from the main
// thread, before the run begins.
void StartProgress();

// Counts one file poured (of bytes bytes), or one machine done with a pour. Safe from any thread.
void ProgressFile(int64_t bytes);
void ProgressMachine();

// Clears the line and draws nothing until the next file or machine is counted: at the end of
// each line of a target, before the program writes what comes between lines. Main thread.
void PauseProgress();

// Clears the line and stops drawing it for good (the run's end, a stop). Safe to call twice.
void EndProgress();

}  // namespace plan
