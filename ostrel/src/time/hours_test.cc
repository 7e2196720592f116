/*
 * Exercises the hours function from its parse properties to the TimeOf it yields, and WholeNumber
 * by itself at the ends of the 64-bit range. ReduceExpr is called directly with hand-made
 * operands, so no script is parsed. A failure shows in two places, a null result and the messages
 * collected by the World's reporter.
 */
#include <gtest/gtest.h>

#include <limits>

#include "basic/testfakes.h"
#include "morvel/utils/dump.h"
#include "time/time.h"

namespace basictest {
namespace {

using driverbottom::New;

class HoursTest : public ::testing::Test {
 protected:
  driverbottom::Function* hours() { return coretime::MakeHoursFunc(w.tools); }
  // Stands at offset 4 while most operands stand at 0, so a report's position tells which of the
  // two it was made at.
  Ident* op = New<Ident>(At(4), "hours");
  World w;
};

TEST_F(HoursTest, IsALowPrecedencePostfixFunction) {
  EXPECT_EQ(hours()->Fixity(), "postfix");
  EXPECT_EQ(hours()->Precedence(), 1);
  EXPECT_FALSE(hours()->Associativity());
}

TEST_F(HoursTest, WholeHoursTowardZero) {
  struct Case {
    double written;
    // The case -1.9 separates truncation from rounding down, which would give -2.
    int64_t number;
  } cases[] = {{2, 2}, {1.5, 1}, {0.4, 0}, {1.9, 1}, {-1.9, -1}, {0, 0}};
  for (auto c : cases) {
    auto* number = New<Num>(At(0), c.written);
    auto* t = dynamic_cast<coretime::TimeOf*>(hours()->ReduceExpr(op, {number}, {}));
    ASSERT_NE(t, nullptr) << c.written;
    EXPECT_EQ(t->Number(), c.number) << c.written;
    EXPECT_EQ(t->Unit(), "HOURS");
    EXPECT_EQ(t->Loc(), number->Loc());
  }
  // Dropping a fraction, as in 1.5 to 1, is silent.
  EXPECT_TRUE(w.reporter.reports.empty());
}

// Numbers beyond what a whole number holds must not overflow the conversion.
TEST_F(HoursTest, WholeNumberClampsAtTheEnds) {
  constexpr auto max = std::numeric_limits<int64_t>::max();
  constexpr auto min = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(coretime::WholeNumber(1e300), max);
  EXPECT_EQ(coretime::WholeNumber(-1e300), min);
  EXPECT_EQ(coretime::WholeNumber(std::numeric_limits<double>::infinity()), max);
  EXPECT_EQ(coretime::WholeNumber(std::numeric_limits<double>::quiet_NaN()), 0);
  // Exactly -2^63 is not clamped: it passes the range checks and converts to min.
  EXPECT_EQ(coretime::WholeNumber(-9223372036854775808.0), min);
  // 2^53 + 1 has no double of its own; the literal is already 9007199254740992 before WholeNumber
  // sees it.
  EXPECT_EQ(coretime::WholeNumber(9007199254740993.0), 9007199254740992);
}

TEST_F(HoursTest, WrongOperandsAreReported) {
  auto* n = New<Num>(At(0), 2);
  driverbottom::Exprs none, one{n}, two{n, n};
  struct Case {
    driverbottom::Exprs before, after;
  } cases[] = {{none, none}, {two, none}, {one, one}, {none, one}};
  // Covers no operand, too many before the word, and an operand after it, with and without a valid
  // one before.
  for (auto& c : cases) {
    // Reports pile up in the reporter, so each round must start empty for the exact comparison
    // below.
    w.reporter.reports.clear();
    EXPECT_EQ(hours()->ReduceExpr(op, c.before, c.after), nullptr);
    ASSERT_EQ(w.reporter.Messages(), std::vector<std::string>{"<nn> hours"});
    EXPECT_EQ(w.reporter.reports[0].offset, 4);
  }
}

// A variable before hours is a script error: reported at the operand, the expression fails.
TEST_F(HoursTest, NonConstantOperandIsReported) {
  auto* text = New<Str>(At(0, 3), "two");
  EXPECT_EQ(hours()->ReduceExpr(op, {text}, {}), nullptr);
  ASSERT_EQ(w.reporter.Messages(), std::vector<std::string>{"not implemented: not-const hours"});
  EXPECT_EQ(w.reporter.reports[0].loc->String(), "t.mrvl:3.0");
}

TEST_F(HoursTest, TimeOfIsItsOwnValue) {
  auto* t = dynamic_cast<coretime::TimeOf*>(hours()->ReduceExpr(op, {New<Num>(At(2, 7), 2)}, {}));
  ASSERT_NE(t, nullptr);
  EXPECT_EQ(t->Resolve(w.resolver), driverbottom::MAY_BE_BOUND);
  // The node evaluates to itself, so identity is compared, through the Object base that the value
  // holds.
  EXPECT_EQ(t->Eval(w.storage).Obj(), static_cast<driverbottom::Object*>(t));
  EXPECT_EQ(t->Eval(w.storage), t->Eval(w.storage));
  EXPECT_EQ(t->ShortDescription(), "TimeOf[2 HOURS]");
  // At takes the offset first and the line second, so At(2, 7) prints as 7.2.
  EXPECT_EQ(t->String(), "t.mrvl:7.2 Time[2,HOURS]");
  utils::StringWriter out;
  t->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text, "TimeOf {\n\t_where_: t.mrvl:7.2\n\tnumber: 2\n\tunit: HOURS\n}\n");
}

}  // namespace
}  // namespace basictest
