#include "runtime/steps.h"

#include <gtest/gtest.h>

namespace {

using runtime::kNoStep;
using runtime::StepId;
using runtime::StepList;

// A name and the prefix and index that name the same step ("%s-%d").
TEST(StepList, IndexedFormsFindTheStepOfTheirName) {
  struct Case {
    std::string name;
    std::string prefix;
    int64_t index;
  };
  for (const Case& c : std::vector<Case>{{"web-0", "web", 0},
                                         {"web-7", "web", 7},
                                         {"web-123", "web", 123},
                                         {"a-1-2", "a-1", 2},
                                         {"-3", "", 3},
                                         {"web--1", "web", -1},
                                         {"web--1", "web-", 1},
                                         {"t-2147483647", "t", 2147483647},
                                         {"t-2147483648", "t", 2147483648},
                                         {"t-4294967296", "t", int64_t{1} << 32},
                                         {"t-1099511627776", "t", int64_t{1} << 40},
                                         {"t-999999999999999999", "t", 999999999999999999}}) {
    StepList steps;
    StepId byName = steps.Intern(c.name);
    EXPECT_EQ(steps.InternIndexed(c.prefix, c.index), byName) << c.name;
    EXPECT_EQ(steps.FindIndexed(c.prefix, c.index), byName) << c.name;
    EXPECT_EQ(steps.Name(byName), c.name);
    // Made the other way round, too.
    StepList reversed;
    StepId byIndex = reversed.InternIndexed(c.prefix, c.index);
    EXPECT_EQ(reversed.Find(c.name), byIndex) << c.name;
    EXPECT_EQ(reversed.Name(byIndex), c.name);
  }
}

// Names that do not end in an index written as "%d" writes it are steps of their own.
TEST(StepList, OtherNamesStayWhole) {
  StepList steps;
  StepId seven = steps.InternIndexed("web", 7);
  for (const char* name : {"web", "web-", "web-07", "web-7a", "web-+7", "web-1234567890123456789", "web7", ""}) {
    StepId step = steps.Intern(name);
    EXPECT_NE(step, seven) << name;
    EXPECT_EQ(steps.Intern(name), step) << name;
    EXPECT_EQ(steps.Name(step), name);
  }
  EXPECT_NE(steps.Intern("web"), steps.Intern("web-"));
  // Indexes on either side of the largest kept apart, and the same index below it, are three
  // steps; each is found again by its name and by its prefix and index.
  StepId below = steps.InternIndexed("big", 2147483647), beyond = steps.InternIndexed("big", 2147483648);
  StepId wrapped = steps.InternIndexed("big", 0);
  EXPECT_NE(below, beyond);
  EXPECT_NE(wrapped, beyond);
  EXPECT_EQ(steps.Find("big-2147483648"), beyond);
  EXPECT_EQ(steps.FindIndexed("big", 2147483647), below);
  EXPECT_EQ(steps.FindIndexed("big", 4294967296), kNoStep);
  EXPECT_EQ(steps.Find("web-8"), kNoStep);  // finding makes nothing
  EXPECT_EQ(steps.FindIndexed("other", 0), kNoStep);
  EXPECT_EQ(steps.FindIndexed("web", 8), kNoStep);
}

TEST(StepList, PositionsAreFirstOccurrences) {
  StepList steps;
  StepId a = steps.Intern("a"), b = steps.InternIndexed("t", 0), c = steps.InternIndexed("t", 5000);
  EXPECT_EQ(steps.FirstPosition(a), -1);
  for (StepId s : {a, b, a, c, a}) steps.Record(s);
  EXPECT_EQ(steps.Recorded(), 5);
  EXPECT_EQ(steps.FirstPosition(a), 0);
  EXPECT_EQ(steps.FirstPosition(c), 3);
  EXPECT_EQ(steps.At(3), c);
  EXPECT_EQ(steps.LatestAtOrBefore(a, 3), 2);
  EXPECT_EQ(steps.LatestAtOrBefore(a, 4), 4);
  EXPECT_EQ(steps.LatestAtOrBefore(c, 2), -1);
  EXPECT_EQ(steps.LatestAtOrBefore(b, 4), 1);
  std::vector<int> positions;
  steps.PositionsOf(a, positions);
  EXPECT_EQ(positions, (std::vector<int>{0, 2, 4}));
  EXPECT_EQ(steps.FirstPosition(kNoStep), -1);
}

}  // namespace
