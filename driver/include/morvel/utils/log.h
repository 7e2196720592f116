// The process-wide logger and the two ways the program stops.
//
// Log: writes the local time as "2025/09/26 08:50:35 " and the text to standard error, adding a
// newline when the text lacks one.
//
// Stop: "stops the program with M": M to standard error, with a newline when M lacks one,
// exit status 2.
// StopThroughLogger: M is logged, exit status 1.
// Both flush standard output first, so nothing already printed for the user is lost, and both
// go through one replaceable hook so that tests can observe a stop without ending the process.
//
// Log lines and stop messages never hold a secret (utils/secrets.h): the text is masked once,
// before it is escaped; the log output and the stop hook receive the masked text.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "morvel/utils/format.h"

namespace utils {

void Log(std::string_view text);
void Logf(std::string_view format, const Args& args = {});

// Where log lines go (the default writes to standard error). Answers the previous output.
using LogOutput = std::function<void(std::string_view line)>;
LogOutput SetLogOutput(LogOutput output);

// A stop request as the hook sees it.
struct Stopped {
  int status;           // 2 for Stop, 1 for StopThroughLogger, 128 + N for StopBySignal
  std::string message;  // as given
};

[[noreturn]] void Stop(std::string_view message);
[[noreturn]] void Stopf(std::string_view format, const Args& args = {});
[[noreturn]] void StopThroughLogger(std::string_view message);
[[noreturn]] void StopThroughLoggerf(std::string_view format, const Args& args = {});

// The hook receives every stop. The default writes the message and ends the process. A hook
// that returns is followed by the default ending, so a test hook must throw (see
// testhelpers/stopcatcher.h).
using StopHook = std::function<void(const Stopped&)>;
StopHook SetStopHook(StopHook hook);

// A stop because the program received stop signal N (see utils/signals.h): flushes standard
// output, runs the stop hook with status 128 + N and the message "stopped by SIGNAME", then
// logs the message and ends the process with status 128 + N. Called on the main thread.
[[noreturn]] void StopBySignal(int signal);

// Flushes standard output; called before anything that ends the process.
void FlushStdout();

}  // namespace utils
