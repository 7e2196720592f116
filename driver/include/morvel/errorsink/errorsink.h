// Error reporting for scripts. Reporting never stops the program: a report records that errors
// happened (HasErrors, which never goes back to false) and writes the message.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "morvel/driverbottom/object.h"
#include "morvel/errorsink/location.h"
#include "morvel/utils/format.h"

namespace errorsink {

class ErrorSink : public virtual driverbottom::Object {
 public:
  virtual bool HasErrors() = 0;
  virtual void Report(const Location* location, const std::string& message) = 0;
  virtual void Reportf(const Location* location, std::string_view format, const utils::Args& args = {}) = 0;
};

class ErrorRepI : public virtual driverbottom::Object {
 public:
  virtual void At(LineLoc* line) = 0;
  virtual bool HasErrors() = 0;
  virtual void Report(int offset, const std::string& message) = 0;
  virtual void ReportAtf(const Location* location, std::string_view format, const utils::Args& args = {}) = 0;
  virtual void Reportf(int offset, std::string_view format, const utils::Args& args = {}) = 0;
};

// The reporter in front of a sink; remembers the line being processed.
class ErrorReporter : public ErrorRepI {
 public:
  explicit ErrorReporter(ErrorSink* sink) : sink_(sink) {}
  void At(LineLoc* line) override { line_ = line; }
  bool HasErrors() override { return sink_->HasErrors(); }
  void Report(int offset, const std::string& message) override;
  void ReportAtf(const Location* location, std::string_view format, const utils::Args& args = {}) override;
  void Reportf(int offset, std::string_view format, const utils::Args& args = {}) override;
  ErrorSink* Sink() { return sink_; }

 private:
  ErrorSink* sink_;
  LineLoc* line_ = nullptr;
};

ErrorReporter* NewErrorReporter(ErrorSink* sink);

// A sink writing to standard output.
ErrorSink* NewConsoleSink();
// A sink that creates the file at path on its first report (and retries after a failure).
ErrorSink* NewFileSink(const std::string& path);

}  // namespace errorsink
