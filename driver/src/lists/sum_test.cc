/*
 * Checks sum at three levels: script text parsed and evaluated through the fixture, the static
 * list flattening called directly, and nodes built by hand with the registered function's
 * ReduceExpr. Hand-built nodes allow nesting far deeper than is handy to write as text, and their
 * constant operands count how often they are resolved. Failing input is checked by the report it
 * leaves or by the stop it causes.
 */
#include "lists/sum.h"

#include <gtest/gtest.h>

#include "basicmath/builtins_testing.h"
#include "parser/lexicator/tokens.h"

namespace {

using builtinstest::BuiltinsTest;
using builtinstest::Const;
using builtinstest::StopOf;
using driverbottom::Value;
using driverbottom::ValueList;
using lists::SumListExpr;

TEST_F(BuiltinsTest, SumOfNumbersAndLists) {
  EXPECT_EQ(Eval("sum 1 2 3"), Value(6.0));
  EXPECT_EQ(Eval("sum [1, [2, 3], []]"), Value(6.0));
  EXPECT_EQ(Eval("sum 1 + 2"), Value(3.0));  // sum binds more loosely than +
  // The operands give 3 and 4 + 10 = 14, hence 17.
  EXPECT_EQ(Eval("sum (1 + 2) [4, 5 * 2]"), Value(17.0));
  EXPECT_EQ(Eval("sum []"), Value(0.0));
  EXPECT_TRUE(sink.reports.empty());
}

TEST(SumItTest, NestedListsAddTheirOwnSubtotals) {
  // A nested list is summed on its own and then added: 1e20 + (-1e20 + 1) is 0, not 1.
  Value nested = ValueList{Value(1e20), Value(ValueList{Value(-1e20), Value(1.0)})};
  // In doubles -1e20 + 1 rounds back to -1e20, so the subtotal cancels the first element exactly.
  EXPECT_EQ(SumListExpr::SumIt(nested), 0.0);
  Value flat = ValueList{Value(1e20), Value(-1e20), Value(1.0)};
  // Taken left to right, the two large values cancel before 1 is added, so it survives.
  EXPECT_EQ(SumListExpr::SumIt(flat), 1.0);
  EXPECT_EQ(SumListExpr::SumIt(2.5), 2.5);
}

TEST(SumItTest, DepthCostsNoCallStack) {
  // Kept for the life of the process: destroying a value nested this deeply is not what is
  // measured here.
  static auto* deep = new Value(ValueList{Value(1.0)});
  // Each pass puts the previous value beside an empty list, which adds a level and leaves the sum
  // at 1.
  for (int i = 0; i < 200000; i++) *deep = ValueList{*deep, Value(ValueList{})};
  EXPECT_EQ(SumListExpr::SumIt(*deep), 1.0);
}

TEST(SumItTest, AnythingElseStopsWithItsTypeName) {
  // Value(3) holds an int, which sum refuses: only doubles count as numbers. In the last case the
  // outer lists are accepted and the inner int stops the walk, so the message names the element's
  // type, not the list's.
  for (const Value& bad : {Value(3), Value("3"), Value(), Value(ValueList{Value(1.0), Value(ValueList{Value(2)})})}) {
    utils::Stopped stop = StopOf([&] { SumListExpr::SumIt(bad); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.message, bad.IsList() ? "int" : utils::TypeNameOfValue(bad));
  }
}

TEST_F(BuiltinsTest, SumWithoutOperands) {
  EXPECT_EQ(Parse("sum"), nullptr);
  EXPECT_EQ(sink.reports, std::vector<std::string>{"0: sum expr..."});
  auto* sum = tools->Recall->Find("function-defn", "sum").As<driverbottom::Function>();
  // The token has no location; the check for operands before sum comes first and never asks for
  // one.
  auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewIdentifierToken(nullptr, "sum"));
  auto* one = driverbottom::New<Const>(Value(1.0));
  EXPECT_EQ(StopOf([&] { sum->ReduceExpr(me, {one}, {one}); }).message, "should not have any before args");
  EXPECT_EQ(sum->Fixity(), "prefix");
  EXPECT_EQ(sum->Precedence(), 1);
  EXPECT_FALSE(sum->Associativity());
}

// "sum sum ... x" nests as deep as the line is long; no operation may take machine stack per level.
TEST_F(BuiltinsTest, DeeplyNestedSums) {
  auto* sum = tools->Recall->Find("function-defn", "sum").As<driverbottom::Function>();
  auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewIdentifierToken(nullptr, "sum"));
  auto* one = driverbottom::New<Const>(Value(1.0));
  // This list is worth 2 + 3 = 5. With the 1 beside it each level adds 6, and the innermost sum
  // adds 1, giving 600001.
  auto* list = driverbottom::New<Const>(Value(ValueList{Value(2.0), Value(ValueList{Value(3.0)})}), "l");
  const int depth = 100000;
  driverbottom::Expr* e = sum->ReduceExpr(me, {}, {one});
  for (int i = 0; i < depth; i++) e = sum->ReduceExpr(me, {}, {one, e, list});
  EXPECT_EQ(e->Eval(*storage), Value(6.0 * depth + 1.0));
  EXPECT_EQ(e->Resolve(names), driverbottom::MAY_BE_BOUND);
  // The constant stands once in each of the 100000 outer sums and once in the innermost.
  EXPECT_EQ(one->resolved, depth + 1);
  EXPECT_EQ(list->resolved, depth);
  std::string text = e->ShortDescription();
  EXPECT_TRUE(text.starts_with("sum(c, sum(c, sum(c, ")) << text.substr(0, 40);
  // The innermost sum closes first, then each outer level adds its list operand and a parenthesis.
  std::string closing = "sum(c)";
  for (int i = 0; i < depth; i++) closing += ", l)";
  EXPECT_TRUE(text.ends_with(closing));
  EXPECT_EQ(Parse("sum 1 (sum 2 3) [4]")->ShortDescription(),
            "sum(Number[1.000000], sum(Number[2.000000], Number[3.000000]), List[1])");
  EXPECT_EQ(Eval("sum 1 (sum 2 3) [4]"), Value(10.0));
}

TEST_F(BuiltinsTest, SumDescribesItself) {
  driverbottom::Expr* e = Parse("sum 1 x");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ShortDescription(), "sum(Number[1.000000], t.mrvl:1.6 Var[x])");
  EXPECT_EQ(e->String(), "");
  EXPECT_EQ(e->Loc()->String(), "t.mrvl:1.0");
  auto* a = driverbottom::New<Const>(Value(1.0));
  auto* b = driverbottom::New<Const>(Value(2.0));
  auto* sum = tools->Recall->Find("function-defn", "sum").As<driverbottom::Function>();
  auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewIdentifierToken(nullptr, "sum"));
  // Two operands resolved once each make the combined count 2.
  EXPECT_EQ(sum->ReduceExpr(me, {}, {a, b})->Resolve(names), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(a->resolved + b->resolved, 2);
}

}  // namespace
