/*
 * Tests the join function from reduction through resolution, evaluation and description. Literals
 * stand in for operands, and each expression is built through the function's own ReduceExpr, so
 * the operand checks are exercised as well. Reports are collected by a fake reporter, which lets
 * the tests tell a silent absent result from a reported one.
 */
#include <gtest/gtest.h>

#include "basic/testfakes.h"
#include "morvel/utils/dump.h"
#include "text/text.h"

namespace basictest {
namespace {

using driverbottom::New;
using driverbottom::Value;
using driverbottom::ValueList;

// A value with a text form, as an env value or a directory is.
class Named : public driverbottom::Stringer {
 public:
  std::string String() const override { return "/srv"; }
};

// An object without a text form.
class Opaque : public virtual driverbottom::Object {};

class JoinTest : public ::testing::Test {
 protected:
  driverbottom::Expr* Join(driverbottom::Exprs after) {
    return text::MakeJoinFunc(w.tools)->ReduceExpr(word, {}, std::move(after));
  }
  // Literals sit at offset 9 and the word at 5, so a report's location shows which of the two was
  // used.
  Lit* L(Value v) { return New<Lit>(At(9), std::move(v)); }
  Ident* word = New<Ident>(At(5, 2), "join");
  World w;
};

TEST_F(JoinTest, IsALowPrecedencePrefixFunction) {
  auto* f = text::MakeJoinFunc(w.tools);
  EXPECT_EQ(f->Fixity(), "prefix");
  EXPECT_EQ(f->Precedence(), 1);
  EXPECT_FALSE(f->Associativity());
}

// The cases cover whole and fractional numbers (2026.0 is written "2026"), nested and empty lists,
// and an empty text, which must stay a text and not become absent.
TEST_F(JoinTest, JoinsTextsNumbersTextFormsAndNestedLists) {
  struct Case {
    driverbottom::Exprs parts;
    std::string want;
  } cases[] = {
      {{L("a")}, "a"},
      {{L("a"), L("/"), L("b")}, "a/b"},
      {{L(ValueList{"site-", 2026.0, "-", 2.5})}, "site-2026-2.5"},
      {{L(ValueList{"a", ValueList{"b", ValueList{"c"}}, ValueList{}}), L("d")}, "abcd"},
      {{L(New<Named>()), L("/pages")}, "/srv/pages"},
      {{L(int64_t{7})}, "7"},
      {{L("")}, ""},
  };
  for (auto& c : cases) {
    driverbottom::Expr* e = Join(c.parts);
    ASSERT_NE(e, nullptr);
    Value got = e->Eval(w.storage);
    ASSERT_TRUE(got.IsText()) << c.want;
    EXPECT_EQ(got.Text(), c.want);
  }
  // Checked once after the loop: none of the cases may report anything.
  EXPECT_TRUE(w.reporter.reports.empty());
}

// A part that is not known yet makes the whole join unknown, without a report.
TEST_F(JoinTest, AnAbsentPartMakesItAbsent) {
  EXPECT_TRUE(Join({L("a"), L(Value())})->Eval(w.storage).IsAbsent());
  // The unknown value lies two lists deep, so absence has to come through the flattening too.
  EXPECT_TRUE(Join({L(ValueList{"a", ValueList{Value()}})})->Eval(w.storage).IsAbsent());
  EXPECT_TRUE(w.reporter.reports.empty());
}

TEST_F(JoinTest, PartsWithoutATextFormAreReportedAtTheJoin) {
  EXPECT_TRUE(Join({L("a"), L(driverbottom::ValueMap{{"k", 1.0}})})->Eval(w.storage).IsAbsent());
  // The object is inside a list, yet the report must be the same kind as for a direct operand.
  EXPECT_TRUE(Join({L(ValueList{New<Opaque>()})})->Eval(w.storage).IsAbsent());
  ASSERT_EQ(w.reporter.reports.size(), 2u);
  EXPECT_EQ(w.reporter.reports[0].message, "join: a map has no text form");
  // The report points at the join word and not at the offending operand.
  EXPECT_EQ(w.reporter.reports[0].loc, word->Loc());
  EXPECT_EQ(w.reporter.reports[1].message, "join: a basictest.Opaque has no text form");
}

TEST_F(JoinTest, NeedsSomethingToJoin) {
  // Reduction gives no expression here, so callers have to expect null.
  EXPECT_EQ(Join({}), nullptr);
  ASSERT_EQ(w.reporter.Messages(), std::vector<std::string>{"join expr..."});
  EXPECT_EQ(w.reporter.reports[0].offset, 5);
}

// A literal whose resolution always fails, used to see what happens to the parts beside it.
class Broken : public Lit {
 public:
  Broken() : Lit(At(1), "x") {}
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::ERROR_OCCURRED; }
};

TEST_F(JoinTest, ResolvesEveryPartAndDescribesThem) {
  auto* a = L("a");
  auto* b = L(2.5);
  auto* e = Join({a, b});
  EXPECT_EQ(e->Resolve(w.resolver), driverbottom::MAY_BE_BOUND);
  // Each literal counts its resolutions; a sum of 2 goes with one call for each part.
  EXPECT_EQ(a->resolved + b->resolved, 2);
  // A failing part fails the join, and the parts after it are still resolved (and report).
  auto* after = L("c");
  EXPECT_EQ(Join({New<Broken>(), after})->Resolve(w.resolver), driverbottom::ERROR_OCCURRED);
  EXPECT_EQ(after->resolved, 1);

  EXPECT_EQ(e->Loc(), word->Loc());
  EXPECT_EQ(e->String(), "join(a, 2.5)");
  EXPECT_EQ(e->ShortDescription(), "join(a, 2.5)");
  utils::StringWriter out;
  e->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text, "JoinExpr {\n\t_where_: t.mrvl:2.5\n\tparts: [\n\t\tLit[a]\n\t\tLit[2.5]\n\t]\n}\n");
}

}  // namespace
}  // namespace basictest
