#include "remote/limit.h"

#include <gtest/gtest.h>

namespace {

TEST(Limit, KeepsTheMachinesThatAPatternMatches) {
  const std::vector<std::string> web = {"127.0.0.2", "127.0.0.3", "web1.example.com", "[::1]"};
  struct Case {
    std::vector<std::string> patterns;
    std::vector<std::string> kept;
    std::set<std::string> matched;
  };
  const std::vector<Case> cases{
      {{}, web, {}},
      {{"127.0.0.3"}, {"127.0.0.3"}, {"127.0.0.3"}},
      {{"127.0.0.*"}, {"127.0.0.2", "127.0.0.3"}, {"127.0.0.*"}},
      {{"127.0.0.[3-9]", "web?.*"}, {"127.0.0.3", "web1.example.com"}, {"127.0.0.[3-9]", "web?.*"}},
      {{"web"}, web, {"web"}},                      // the group's name keeps all of it
      {{"web 127.0.0.2"}, {"127.0.0.2"}, {"web 127.0.0.2"}},  // the machine's name in the logs
      {{"\\[::1\\]"}, {"[::1]"}, {"\\[::1\\]"}},
      {{"db*", "127.0.0.2"}, {"127.0.0.2"}, {"127.0.0.2"}},  // db* matched nothing here
      {{"127.0.0.2", "*"}, web, {"127.0.0.2", "*"}},          // each address once, in its order
      {{"127.0.0"}, {}, {}},                                  // a glob matches the whole text
      {{"WEB"}, {}, {}},
  };
  for (const Case& c : cases) {
    std::set<std::string> matched;
    EXPECT_EQ(remote::Limited(c.patterns, "web", web, matched), c.kept) << testing::PrintToString(c.patterns);
    EXPECT_EQ(matched, c.matched) << testing::PrintToString(c.patterns);
  }
}

}  // namespace
