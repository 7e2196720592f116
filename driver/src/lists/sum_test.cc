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
  EXPECT_EQ(Eval("sum (1 + 2) [4, 5 * 2]"), Value(17.0));
  EXPECT_EQ(Eval("sum []"), Value(0.0));
  EXPECT_TRUE(sink.reports.empty());
}

TEST(SumItTest, NestedListsAddTheirOwnSubtotals) {
  // A nested list is summed on its own and then added: 1e20 + (-1e20 + 1) is 0, not 1.
  Value nested = ValueList{Value(1e20), Value(ValueList{Value(-1e20), Value(1.0)})};
  EXPECT_EQ(SumListExpr::SumIt(nested), 0.0);
  Value flat = ValueList{Value(1e20), Value(-1e20), Value(1.0)};
  EXPECT_EQ(SumListExpr::SumIt(flat), 1.0);
  EXPECT_EQ(SumListExpr::SumIt(2.5), 2.5);
}

TEST(SumItTest, DepthCostsNoCallStack) {
  // Kept for the life of the process: destroying a value nested this deeply is not what is
  // measured here.
  static auto* deep = new Value(ValueList{Value(1.0)});
  for (int i = 0; i < 200000; i++) *deep = ValueList{*deep, Value(ValueList{})};
  EXPECT_EQ(SumListExpr::SumIt(*deep), 1.0);
}

TEST(SumItTest, AnythingElseStopsWithItsTypeName) {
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
  auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewIdentifierToken(nullptr, "sum"));
  auto* one = driverbottom::New<Const>(Value(1.0));
  EXPECT_EQ(StopOf([&] { sum->ReduceExpr(me, {one}, {one}); }).message, "should not have any before args");
  EXPECT_EQ(sum->Fixity(), "prefix");
  EXPECT_EQ(sum->Precedence(), 1);
  EXPECT_FALSE(sum->Associativity());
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
  EXPECT_EQ(sum->ReduceExpr(me, {}, {a, b})->Resolve(names), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(a->resolved + b->resolved, 2);
}

}  // namespace
