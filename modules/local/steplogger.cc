#include "steplogger.h"

#include <cstdio>

#include "morvel/utils/format.h"

namespace local {

namespace {

// show logs a line in pieces and evaluates its expressions in between, which may report errors
// on standard output; a line is therefore written whole, when its newline arrives.
class consoleStepLogger : public testhelpers::TestStepLogger {
 public:
  void Log(std::string_view format, const utils::Args& args) override {
    line_ += utils::Sprintf(format, args);
    size_t end = line_.rfind('\n');
    if (end == std::string::npos) return;
    std::fwrite(line_.data(), 1, end + 1, stdout);
    std::fflush(stdout);
    line_.erase(0, end + 1);
  }

 private:
  std::string line_;
};

}  // namespace

testhelpers::TestStepLogger* NewConsoleStepLogger() { return driverbottom::New<consoleStepLogger>(); }

}  // namespace local
