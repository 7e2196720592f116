#include "morvel/driverbottom/object.h"
#include "morvel/errorsink/errorsink.h"

namespace errorsink {

void ErrorReporter::Report(int offset, const std::string& message) {
  Location* at;
  if (line_ != nullptr) {
    at = line_->MakeLocation(offset);
  } else {
    // Nothing has been read yet: a location without a line (the sink still reports it).
    at = driverbottom::New<Location>();
    at->Offset = offset;
  }
  sink_->Report(at, message);
}

void ErrorReporter::Reportf(int offset, std::string_view format, const utils::Args& args) {
  Report(offset, utils::Sprintf(format, args));
}

void ErrorReporter::ReportAtf(const Location* location, std::string_view format, const utils::Args& args) {
  sink_->Report(location, utils::Sprintf(format, args));
}

ErrorReporter* NewErrorReporter(ErrorSink* sink) { return driverbottom::New<ErrorReporter>(sink); }

}  // namespace errorsink
