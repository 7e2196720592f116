#include "morvel/utils/log.h"

#include "morvel/utils/printable.h"
#include "morvel/utils/secrets.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <iostream>

#include "morvel/utils/signals.h"

namespace utils {

namespace {

void WriteStderr(std::string_view line) {
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

LogOutput& CurrentLogOutput() {
  static auto* output = new LogOutput(WriteStderr);
  return *output;
}

StopHook& CurrentStopHook() {
  static auto* hook = new StopHook();
  return *hook;
}

// A log line of text whose secrets are masked already.
void logMasked(std::string_view text) {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y/%m/%d %H:%M:%S ", &local);
  // A log line is one line: anything in text that could end it early or reach the terminal
  // as a control (a file name holding a newline or an escape sequence) is escaped.
  std::string line = stamp;
  line.append(PrintableLine(text));
  if (line.back() != '\n') line += '\n';
  CurrentLogOutput()(line);
}

// stop.message is masked already (StopWith).
[[noreturn]] void EndProcess(const Stopped& stop) {
  FlushStdout();
  if (stop.status == 1) {
    logMasked(stop.message);
  } else {
    // Like a log line, a message that already ends its line gets no second newline.
    WriteStderr(stop.message.empty() || stop.message.back() != '\n' ? stop.message + "\n" : stop.message);
  }
  std::_Exit(stop.status);
}

// The hook, the message printed and everything after see the message with its secrets masked.
[[noreturn]] void StopWith(int status, std::string_view message) {
  Stopped stop{status, MaskSecrets(message)};
  FlushStdout();
  if (StopHook& hook = CurrentStopHook()) hook(stop);
  EndProcess(stop);
}

}  // namespace

void FlushStdout() {
  std::cout.flush();
  std::fflush(stdout);
}

void Log(std::string_view text) { logMasked(MaskSecrets(text)); }

void Logf(std::string_view format, const Args& args) { Log(Sprintf(format, args)); }

LogOutput SetLogOutput(LogOutput output) {
  LogOutput previous = std::move(CurrentLogOutput());
  CurrentLogOutput() = output ? std::move(output) : LogOutput(WriteStderr);
  return previous;
}

void Stop(std::string_view message) { StopWith(2, message); }
void Stopf(std::string_view format, const Args& args) { StopWith(2, Sprintf(format, args)); }
void StopThroughLogger(std::string_view message) { StopWith(1, message); }
void StopThroughLoggerf(std::string_view format, const Args& args) { StopWith(1, Sprintf(format, args)); }

void StopBySignal(int signal) {
  Stopped stop{128 + signal, std::string("stopped by ") + StopSignalName(signal)};
  FlushStdout();
  if (StopHook& hook = CurrentStopHook()) hook(stop);
  FlushStdout();
  logMasked(stop.message);
  std::_Exit(stop.status);
}

StopHook SetStopHook(StopHook hook) {
  StopHook previous = std::move(CurrentStopHook());
  CurrentStopHook() = std::move(hook);
  return previous;
}

}  // namespace utils
