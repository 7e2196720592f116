// The writer sink: writes each report as two lines, the position and the message, then the
// offending line's text:
//
//    12.5   could not resolve symbol x
//     ==> the text of line 12
//
// A report at a location without a line (a file that could not be opened before any line was
// read) has no position and no text to show; it is written as one line, "<no loc> " and the
// message. Either way the report counts as an error. The message is escaped as a log line is
// (utils::PrintableLine: a name in it cannot forge a line); the line's text is the script's own
// and is written as read. Secrets (utils/secrets.h) are masked in both, before the escaping.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "morvel/driverbottom/object.h"
#include "morvel/errorsink/errorsink.h"
#include "morvel/utils/log.h"
#include "morvel/utils/printable.h"
#include "morvel/utils/secrets.h"

namespace errorsink {

namespace {

class writerSink : public ErrorSink {
 public:
  // A sink over an open stream (standard output) or, with a null stream, over the file at path,
  // created on the first report.
  writerSink(std::string path, std::FILE* writer) : path_(std::move(path)), writer_(writer) {}

  bool HasErrors() override { return hasErrors_; }

  void Report(const Location* location, const std::string& message) override {
    hasErrors_ = true;
    if (writer_ == nullptr && !Create()) return;
    std::string text;
    std::string shown = utils::PrintableLine(utils::MaskSecrets(message));
    if (location == nullptr || location->Line == nullptr) {
      text = "<no loc> " + shown + "\n";
    } else {
      text = utils::Sprintf("%3d.%-3d %s\n", {location->Line->Line, location->Offset, shown});
      text += utils::Sprintf("  ==> %s\n", {utils::MaskSecrets(location->Line->Text)});
    }
    std::fwrite(text.data(), 1, text.size(), writer_);
    std::fflush(writer_);
    // Stable storage where there is one; a terminal or a pipe refuses, which is fine.
    (void)fsync(fileno(writer_));
  }

  void Reportf(const Location* location, std::string_view format, const utils::Args& args) override {
    Report(location, utils::Sprintf(format, args));
  }

 private:
  bool Create() {
    int fd = open(path_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    std::FILE* file = fd < 0 ? nullptr : fdopen(fd, "w");
    if (file == nullptr) {
      int err = errno;
      if (fd >= 0) close(fd);
      utils::Logf("cannot create file at %s: %v\n", {path_, std::string(std::strerror(err))});
      return false;
    }
    writer_ = file;
    return true;
  }

  std::string path_;
  std::FILE* writer_;
  bool hasErrors_ = false;
};

}  // namespace

ErrorSink* NewConsoleSink() { return driverbottom::New<writerSink>("", stdout); }

ErrorSink* NewFileSink(const std::string& path) { return driverbottom::New<writerSink>(path, nullptr); }

}  // namespace errorsink
