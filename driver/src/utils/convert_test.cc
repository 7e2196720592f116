/*
 * Checks the value conversions: which kinds count as numbers, which have a text form, and how a
 * refusal shows. AsF64 refuses with false, whereas AsStringer stops, so its refusals are caught as
 * exceptions.
 */
#include "morvel/utils/convert.h"

#include <gtest/gtest.h>

#include "morvel/testhelpers/stopcatcher.h"

namespace {

using driverbottom::Value;

class Named : public driverbottom::Stringer {
 public:
  std::string String() const override { return "named"; }
};

TEST(AsF64, NumbersOnly) {
  struct Case {
    Value in;
    double want;
    bool ok;
  } cases[] = {
      {3, 3.0, true},
      {int64_t{-7}, -7.0, true},
      {2.5, 2.5, true},
      {2.5f, 2.5, true},
      {"3", 0, false},
      {Value(), 0, false},
      {driverbottom::New<Named>(), 0, false},
  };
  for (const auto& c : cases) {
    auto [f, ok] = utils::AsF64(c.in);
    EXPECT_EQ(ok, c.ok) << utils::Sprintf("%v", {c.in});
    // Refused values are checked too: the number that comes with false is 0.
    EXPECT_EQ(f, c.want) << utils::Sprintf("%v", {c.in});
  }
}

TEST(AsStringer, TextsAndValuesWithATextForm) {
  auto [text, ok] = utils::AsStringer("x");
  EXPECT_TRUE(ok);
  EXPECT_EQ(text->String(), "x");
  auto* named = driverbottom::New<Named>();
  // The same pointer comes back, so a Stringer is not wrapped again.
  EXPECT_EQ(utils::AsStringer(named).first, named);
}

TEST(AsStringer, AnythingElseStopsThroughTheLogger) {
  testhelpers::StopCatcher catcher;
  for (const Value& v : {Value(2.5), Value()}) {
    try {
      utils::AsStringer(v);
      // Reached only if AsStringer returns, which would otherwise let the test pass unnoticed.
      ADD_FAILURE() << "no stop";
    } catch (const utils::Stopped& stop) {
      EXPECT_EQ(stop.status, 1);
      EXPECT_EQ(stop.message, "Cannot convert to string: " + utils::TypeNameOfValue(v));
    }
  }
}

TEST(F64AsNumber, AnswersTheNumber) { EXPECT_EQ(utils::F64AsNumber(-0.5)->F64(), -0.5); }

}  // namespace
