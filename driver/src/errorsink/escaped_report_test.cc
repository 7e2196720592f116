// A report's message is one line however the names in it are made; the script's line is
// shown as read.
#include <gtest/gtest.h>

#include "morvel/errorsink/errorsink.h"

namespace {

TEST(EscapedReport, NamesInTheMessageCannotForgeLines) {
  auto* sink = errorsink::NewConsoleSink();
  auto* line = errorsink::InFile("a.mrvl")->AtLine(2, 0, "files.copy\tx")->MakeLocation(0);
  testing::internal::CaptureStdout();
  sink->Reportf(line, "cannot read %s", {std::string("a\n  3.0   forged\x1b]0;t\x07\xe9")});
  sink->Report(line, "ends its line\n");
  sink->Reportf(nullptr, "could not open file %s", {std::string("x\ny")});
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "  2.0   cannot read a\\#012  3.0   forged\\#033]0;t\\#007\\#351\n  ==> files.copy\tx\n"
            "  2.0   ends its line\n\n  ==> files.copy\tx\n"
            "<no loc> could not open file x\\#012y\n");
}

}  // namespace
