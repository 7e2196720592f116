// The texts a Command shows of its program: the argument vector as one line, the names its
// environment takes, and the lines of output it logs and quotes when it fails.
#include "kinds/command.h"

#include <gtest/gtest.h>

namespace {

TEST(CommandTexts, AnArgumentVectorIsShownAsOneLineAShellWouldReadBack) {
  struct {
    std::vector<std::string> argv;
    std::string shown;
  } cases[] = {
      {{"nginx", "-s", "reload"}, "nginx -s reload"},
      {{"sh", "-c", "echo $HOME; exit 1"}, "sh -c 'echo $HOME; exit 1'"},
      {{"printf", "it's", ""}, "printf 'it'\\''s' ''"},
      {{"/usr/bin/env", "A=b", "x,y:z@host+1%"}, "/usr/bin/env A=b x,y:z@host+1%"},
      {{"echo", "café", "a*b"}, "echo café 'a*b'"},
  };
  for (const auto& c : cases) EXPECT_EQ(local::ArgvText(c.argv), c.shown);
}

TEST(CommandTexts, OnlyPlainNamesAreVariablesOfTheEnvironment) {
  for (const char* good : {"TOKEN", "_x", "A1_B2", "path"}) EXPECT_EQ(local::CheckVariableName(good), "") << good;
  for (const char* bad : {"", "1X", "A-B", "A=B", "A B", "É"}) EXPECT_NE(local::CheckVariableName(bad), "") << bad;
}

TEST(CommandTexts, OutputIsLoggedLineByLineAndAFailureQuotesItsLastLines) {
  EXPECT_EQ(local::OutputLines(""), std::vector<std::string>{});
  EXPECT_EQ(local::OutputLines("a\n\nb"), (std::vector<std::string>{"a", "", "b"}));
  EXPECT_EQ(local::OutputLines("a\n"), std::vector<std::string>{"a"});
  EXPECT_EQ(local::LastLines("1\n2\n\n3\n4\n", 3), "2 | 3 | 4");
  EXPECT_EQ(local::LastLines("only", 3), "only");
  EXPECT_EQ(local::LastLines("\n\n", 3), "");
}

}  // namespace
