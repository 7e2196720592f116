#include "morvel/utils/closest.h"

#include <gtest/gtest.h>

namespace utils {
namespace {

TEST(ClosestNames, PicksTheNearestWithinALimitThatGrowsWithTheName) {
  const std::vector<std::string> kinds{"Directory", "File", "Files", "Text", "PolicyFile"};
  struct Case {
    std::string name;
    std::vector<std::string> want;
  } cases[] = {
      {"Directroy", {"Directory"}},  // neighbours swapped
      {"directory", {"Directory"}},  // only the case differs
      {"Dirctory", {"Directory"}},   // one left out
      {"Fil", {"File"}},             // the nearest only, not Files too
      {"Filez", {"File", "Files"}},  // two at the same distance, sorted
      {"Txt", {"Text"}},
      {"Dxrxctxry", {"Directory"}},  // three changes in nine characters is the most
      {"Dxrxctxrx", {}},             // four is too far
      {"Q", {}},                     // one change at most, and File is four away
      {"Text", {}},                  // itself is not a hint
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ClosestNames(c.name, kinds), c.want) << c.name;
}

TEST(DidYouMean, SuggestsListsOrSaysThereAreNone) {
  EXPECT_EQ(DidYouMean("ensur", {"show", "ensure", "coin"}, "commands"), "did you mean ensure?");
  EXPECT_EQ(DidYouMean("sitx", {"site", "sit"}, "targets"), "did you mean sit or site?");
  EXPECT_EQ(DidYouMean("web", {"site", "db", "site"}, "targets"), "the targets are db, site");
  EXPECT_EQ(DidYouMean("web", {}, "targets"), "there are no targets");
  std::vector<std::string> many;
  for (char c = 'a'; c <= 'n'; c++) many.push_back(std::string(4, c));
  EXPECT_EQ(DidYouMean("zzzzzzzz", many, "kinds"),
            "the kinds are aaaa, bbbb, cccc, dddd, eeee, ffff, gggg, hhhh, iiii, jjjj, kkkk, llll, ...");
}

}  // namespace
}  // namespace utils
