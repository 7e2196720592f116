/*
 * Checks number and placeholder formatting, the text and equality of nested values, the merging of
 * binding requirements, the store of named extras, and the log and stop paths. Most cases compare
 * a result with a literal text. The log output and the stop hook are process-wide, so the tests
 * that replace them put the previous one back.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "morvel/driverbottom/coretools.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"

using driverbottom::Value;

namespace {

// Pins both switches to exponent form: 123456 stays plain while 1234567 does not, and 0.0001 stays
// plain while 1e-05 does not.
TEST(FormatNumber, ShortestRoundTripWithExponentFromSix) {
  struct Case {
    double in;
    const char* want;
  } cases[] = {
      {3, "3"},          {2.5, "2.5"},         {100000, "100000"}, {1e6, "1e+06"}, {1234567, "1.234567e+06"},
      {1e21, "1e+21"},   {0.0001, "0.0001"},   {1e-05, "1e-05"},   {-2.5, "-2.5"}, {0.1 + 0.2, "0.30000000000000004"},
      {123456, "123456"}, {1.5e-7, "1.5e-07"}, {1e100, "1e+100"},  {0, "0"},
      {std::numeric_limits<double>::infinity(), "+Inf"},
      {-std::numeric_limits<double>::infinity(), "-Inf"},
      {std::nan(""), "NaN"},
  };
  for (const auto& c : cases) EXPECT_EQ(utils::FormatNumber(c.in), c.want) << c.in;
}

TEST(Sprintf, Placeholders) {
  // The left-aligned 5 is padded to "5  ", and the format's own space makes the third blank before
  // "msg".
  EXPECT_EQ(utils::Sprintf("%3d.%-3d %s", {12, 5, "msg"}), " 12.5   msg");
  EXPECT_EQ(utils::Sprintf("%3d.", {1234}), "1234.");
  EXPECT_EQ(utils::Sprintf("%f|%c|%v|%%", {2.5, 65, 1e21}), "2.500000|A|1e+21|%");
  EXPECT_EQ(utils::Sprintf("%d", {3.9}), "3");
  EXPECT_EQ(utils::Sprintf("%v %v", {Value(driverbottom::ValueList{1.0, "a"}), Value()}), "[1 a] <nil>");
  EXPECT_EQ(utils::Sprintf("%v", {driverbottom::Error::New("boom")}), "boom");
  EXPECT_EQ(utils::Sprintf("%T %T", {"x", 1.0}), "string number");
  EXPECT_EQ(utils::Sprintf("%s %s"), "%!s(MISSING) %!s(MISSING)");
}

// The lower bound, -2^63, is exact as a double and still prints; 1e300 and NaN have no integer
// form and show as a bad verb with the value.
TEST(Sprintf, WholeNumberVerbsRefuseFloatsOutsideTheIntegerRange) {
  EXPECT_EQ(utils::Sprintf("%d|%d|%d", {-3.9, -9223372036854775808.0, 1e300}), "-3|-9223372036854775808|%!d(1e+300)");
  EXPECT_EQ(utils::Sprintf("%d|%c|%c", {std::nan(""), -1e300, 65.7}), "%!d(NaN)|%!c(-1e+300)|A");
}

TEST(Value, DeepNestingCostsNoMachineStack) {
  // Far deeper than the machine stack could follow by recursion: writing, comparing and
  // releasing such values must not recurse.
  constexpr int depth = 200000;
  // Even levels wrap in a list and odd ones in a map, so both container kinds are nested; two
  // levels around 1 read "map[k:[1 x]]".
  auto nest = [](double innermost) {
    Value v = innermost;
    for (int k = 0; k < depth; k++) {
      v = k % 2 == 0 ? Value(driverbottom::ValueList{v, "x"}) : Value(driverbottom::ValueMap{{"k", v}});
    }
    return v;
  };
  Value a = nest(1), b = nest(1), c = nest(2);
  EXPECT_TRUE(a == b);
  // The values differ only in the innermost number, so the comparison must reach the bottom to
  // tell them apart.
  EXPECT_FALSE(a == c);
  std::string want;
  // Openings run from the outermost level inward, closings from the innermost outward, hence the
  // opposite loop directions.
  for (int k = depth - 1; k >= 0; k--) want += k % 2 == 0 ? "[" : "map[k:";
  want += "1";
  for (int k = 0; k < depth; k++) want += k % 2 == 0 ? " x]" : "]";
  EXPECT_EQ(utils::Sprintf("%v", {a}), want);
}

TEST(Value, TextOfListsAndMaps) {
  using driverbottom::ValueList;
  using driverbottom::ValueMap;
  Value v = ValueList{ValueMap{{"a", 1.5}, {"b", ValueList{}}}, ValueList{"x", Value()}, ValueMap{}};
  EXPECT_EQ(utils::ValueText(v), "[map[a:1.5 b:[]] [x <nil>] map[]]");
  // NaN is unequal to itself, and a list holding it inherits that.
  EXPECT_FALSE(Value(ValueList{std::nan("")}) == Value(ValueList{std::nan("")}));
  EXPECT_FALSE(Value(ValueMap{{"a", 1.0}}) == Value(ValueMap{{"b", 1.0}}));
}

class Named : public driverbottom::Stringer {
 public:
  std::string String() const override { return "named"; }
};

TEST(Sprintf, ObjectsByTextFormAndTypeName) {
  auto* n = driverbottom::New<Named>();
  EXPECT_EQ(utils::Sprintf("%s/%v/%T", {n, n, n}), "named/named/Named");
}

TEST(BindingRequirement, Merge) {
  using namespace driverbottom;
  // Without an error the second argument wins, so the order matters here; ERROR_OCCURRED wins from
  // either side.
  EXPECT_EQ(Merge(MAY_BE_BOUND, NO_VALUE), NO_VALUE);
  EXPECT_EQ(Merge(NO_VALUE, MAY_BE_BOUND), MAY_BE_BOUND);
  for (auto b : {MUST_BE_BOUND, MAY_BE_BOUND, NO_VALUE, ERROR_OCCURRED}) {
    EXPECT_EQ(Merge(ERROR_OCCURRED, b), ERROR_OCCURRED);
    EXPECT_EQ(Merge(b, ERROR_OCCURRED), ERROR_OCCURRED);
  }
}

TEST(CoreTools, StoreAndRetrieveOthers) {
  // Must be alive before the duplicate store below, whose stop would otherwise end the test
  // process.
  testhelpers::StopCatcher catcher;
  driverbottom::CoreTools tools;
  EXPECT_TRUE(tools.RetrieveOther("x").IsAbsent());
  tools.StoreOther("x", "a");
  EXPECT_EQ(tools.RetrieveOther("x"), Value("a"));
  try {
    tools.StoreOther("x", "b");
    FAIL() << "no stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.status, 2);
    EXPECT_EQ(stop.message, "duplicate x");
  }
}

TEST(Log, PrefixesLocalTimeAndAddsNewline) {
  std::string got;
  auto previous = utils::SetLogOutput([&](std::string_view line) { got = line; });
  utils::Logf("loading %s", {"dir"});
  // Restored before the checks, because a failing ASSERT returns early and the lambda refers to
  // the local got.
  utils::SetLogOutput(previous);
  ASSERT_EQ(got.size(), std::string("2025/09/26 08:50:35 loading dir\n").size());
  EXPECT_EQ(got.substr(4, 1), "/");
  // The date and time take 19 characters and vary, so only the text after them is compared.
  EXPECT_EQ(got.substr(19), " loading dir\n");
}

TEST(StopDeathTest, FlushesStdoutAndExitsWithStatus) {
  // Each statement runs in a child process with the default stop hook; the pattern is matched
  // against that child's standard error.
  EXPECT_EXIT(
      {
        std::fputs("already printed", stdout);
        utils::Stop("contract broken");
      },
      testing::ExitedWithCode(2), "contract broken");
  EXPECT_EXIT(utils::StopThroughLogger("through the logger"), testing::ExitedWithCode(1), "through the logger");
  // A message that ends its own line gets no second newline.
  EXPECT_EXIT(utils::Stop("ends its line\n"), testing::ExitedWithCode(2), "^ends its line\n$");
}

}  // namespace
