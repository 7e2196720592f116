#include "steplogger.h"

#include <cstdio>

#include "morvel/utils/format.h"

namespace local {

namespace {

class consoleStepLogger : public testhelpers::TestStepLogger {
 public:
  void Log(std::string_view format, const utils::Args& args) override {
    std::string piece = utils::Sprintf(format, args);
    std::fwrite(piece.data(), 1, piece.size(), stdout);
    if (piece.find('\n') != std::string::npos) std::fflush(stdout);
  }
};

}  // namespace

testhelpers::TestStepLogger* NewConsoleStepLogger() { return driverbottom::New<consoleStepLogger>(); }

}  // namespace local
