/*
 * Checks that the function from MakeSensitiveFunc passes its operand's value on while
 * utils::MaskSecrets hides the texts found in it. Tests build an expression through ReduceExpr,
 * evaluate it against the World's storage, then look at the value, the masked output or the
 * reporter's messages. The known secrets outlive a single test, so the fixture forgets them both
 * before and after each one.
 */
#include "text/sensitive.h"

#include <gtest/gtest.h>

#include "basic/testfakes.h"
#include "morvel/utils/secrets.h"
#include "text/text.h"

namespace basictest {
namespace {

using driverbottom::New;
using driverbottom::Value;
using driverbottom::ValueList;

// A text form that answers a new text each time, as an env value read anew does.
class Changing : public driverbottom::Stringer {
 public:
  // The counter is mutable because String is const; counting up first gives pw-1, pw-2 and so on,
  // so no two readings agree.
  std::string String() const override { return "pw-" + std::to_string(++reads); }
  mutable int reads = 0;
};

class Opaque : public virtual driverbottom::Object {};

class SensitiveTest : public ::testing::Test {
 protected:
  SensitiveTest() { utils::ForgetSecretsForTests(); }
  ~SensitiveTest() override { utils::ForgetSecretsForTests(); }
  // The operands go in as those after the word, with none before it. A failed reduction gives
  // null, so a caller that goes straight on to Eval must pass exactly one operand.
  driverbottom::Expr* Sensitive(driverbottom::Exprs after) {
    return text::MakeSensitiveFunc(w.tools)->ReduceExpr(word, {}, std::move(after));
  }
  Lit* L(Value v) { return New<Lit>(At(9), std::move(v)); }
  Ident* word = New<Ident>(At(5, 2), "sensitive");
  World w;
};

TEST_F(SensitiveTest, MarksTextsNumbersAndListsAndKeepsTheirValue) {
  Value text = Sensitive({L("hunter2")})->Eval(w.storage);
  EXPECT_EQ(text.Text(), "hunter2");
  Value number = Sensitive({L(4711.0)})->Eval(w.storage);
  EXPECT_EQ(number.Number(), 4711.0);
  Value list = Sensitive({L(ValueList{"tok", ValueList{"en"}})})->Eval(w.storage);
  ASSERT_TRUE(list.IsList());
  EXPECT_EQ(list.List().size(), 2u);
  // The number is masked as 4711, without a fraction, and the nested list's member is masked like
  // the outer one.
  EXPECT_EQ(utils::MaskSecrets("hunter2 4711 tok en"), "(secret) (secret) (secret) (secret)");
  EXPECT_TRUE(w.reporter.reports.empty());
}

// A join of a secret holds it: what is built from the value is masked where it is printed.
TEST_F(SensitiveTest, SecrecyFollowsTheValueThroughAJoin) {
  auto* changing = New<Changing>();
  driverbottom::Expr* joined =
      text::MakeJoinFunc(w.tools)->ReduceExpr(word, {}, {L("dsn://app:"), Sensitive({L(changing)}), L("@db")});
  ASSERT_NE(joined, nullptr);
  Value first = joined->Eval(w.storage);
  ASSERT_TRUE(first.IsText());
  EXPECT_EQ(utils::MaskSecrets(first.Text()), "dsn://app:(secret)@db");
  // Every text the value answers is secret before it is answered, not only the first.
  Value again = joined->Eval(w.storage);
  // Proves that the value was read anew; with equal texts the next check would only repeat the
  // first.
  EXPECT_NE(again.Text(), first.Text());
  EXPECT_EQ(utils::MaskSecrets(again.Text()), "dsn://app:(secret)@db");
}

TEST_F(SensitiveTest, AbsentStaysAbsentAndWhatHasNoTextIsReported) {
  EXPECT_TRUE(Sensitive({L(Value())})->Eval(w.storage).IsAbsent());
  EXPECT_TRUE(w.reporter.reports.empty());
  EXPECT_TRUE(Sensitive({L(driverbottom::ValueMap{{"k", "v"}})})->Eval(w.storage).IsAbsent());
  // One member without a text form makes the whole list absent, although "a" has one.
  EXPECT_TRUE(Sensitive({L(ValueList{"a", New<Opaque>()})})->Eval(w.storage).IsAbsent());
  EXPECT_EQ(w.reporter.Messages(), (std::vector<std::string>{"sensitive: a map has no text form",
                                                              "sensitive: a basictest.Opaque has no text form"}));
  // The report stands at the word sensitive, not at the operand.
  EXPECT_EQ(w.reporter.reports[0].loc, word->Loc());

  EXPECT_EQ(Sensitive({}), nullptr);
  EXPECT_EQ(Sensitive({L("a"), L("b")}), nullptr);
  EXPECT_EQ(w.reporter.Messages().back(), "sensitive expr");
  auto* e = Sensitive({L("a")});
  EXPECT_EQ(e->Resolve(w.resolver), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(e->String(), "sensitive(a)");
}

}  // namespace
}  // namespace basictest
