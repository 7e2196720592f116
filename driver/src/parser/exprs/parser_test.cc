#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "morvel/testhelpers/stopcatcher.h"
#include "parser/exprs/exprs_testing.h"

namespace exprstest {
namespace {

using ::testing::ElementsAreArray;

struct ParseCase {
  std::string text;
  std::string tree;
};

TEST(ParseTest, GroupsByFixityPrecedenceAndAssociativity) {
  const ParseCase cases[] = {
      // The worked examples.
      {"a + b * c", "(a + (b * c))"},
      {"a * b + c", "((a * b) + c)"},
      {"a + b + c", "((a + b) + c)"},
      {"sum a b", "(sum a b)"},
      {"sum a + b", "(sum (a + b))"},
      {"2 hours", "(2 hours)"},
      {"(a + b) * c", "((a + b) * c)"},
      {"[a, b + 1]", "[a, (b + 1)]"},
      // A non-associative operator groups to the right.
      {"a ^ b ^ c", "(a ^ (b ^ c))"},
      // Each fixity, reduced first and second.
      {"neg a * b", "((neg a) * b)"},
      {"a * neg b", "(a * (neg b))"},
      {"a ! * b", "((a !) * b)"},
      {"a * b !", "(a * (b !))"},
      {"sum sum a", "(sum (sum a))"},
      // A function reduced for its right neighbour's sake does not take the operators after it
      // that bind less tightly than the one before it: a chain of one level stays left to right.
      {"1 + 2 * 3 + 4", "((1 + (2 * 3)) + 4)"},
      {"a * neg b + c", "((a * (neg b)) + c)"},
      {"a + b ^ c ^ d * e", "(a + ((b ^ (c ^ d)) * e))"},
      {"a + b * c ! + d", "((a + (b * (c !))) + d)"},
      // Single tokens and literals.
      {"x", "x"},
      {"3", "3"},
      {"'a b'", "'a b'"},
      {"sum", "(sum)"},
      {"[]", "[]"},
      {"{}", "{0}"},
      {"[[a], (b), [], {}]", "[[a], b, [], {0}]"},
      {"((a))", "a"},
      {"sum [a, (b + c) * d]", "(sum [a, ((b + c) * d)])"},
  };
  for (const ParseCase& c : cases) {
    Fixture f;
    auto [expr, ok] = f.parser->Parse(&f.scope, f.Lex(c.text));
    EXPECT_TRUE(ok) << c.text;
    EXPECT_EQ(Show(expr), c.tree) << c.text;
    EXPECT_TRUE(f.sink.reports.empty()) << c.text << ": " << f.sink.reports.front();
  }
}

TEST(ParseTest, NamesAndLiteralsBecomeTheirNodes) {
  Fixture f;
  Tokens tokens = f.Lex("x");
  auto [expr, ok] = f.parser->Parse(&f.scope, tokens);
  ASSERT_TRUE(ok);
  auto* ref = dynamic_cast<exprs::VarReference*>(expr);
  ASSERT_NE(ref, nullptr);
  EXPECT_EQ(ref->InScope(), &f.scope);
  EXPECT_EQ(ref->Named(), dynamic_cast<driverbottom::Identifier*>(tokens[0]));

  Tokens number = f.Lex("7");
  EXPECT_EQ(f.parser->Parse(&f.scope, number).expr, dynamic_cast<Expr*>(number[0]));

  auto* list = dynamic_cast<exprs::ListExpr*>(f.parser->Parse(&f.scope, f.Lex("[]")).expr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->Loc(), nullptr);
  auto* map = dynamic_cast<exprs::MapExpr*>(f.parser->Parse(&f.scope, f.Lex("{}")).expr);
  ASSERT_NE(map, nullptr);
  EXPECT_EQ(map->Loc(), nullptr);
  EXPECT_TRUE(map->IsEmpty());
}

TEST(ParseTest, FunctionsReceiveTheirOwnToken) {
  Fixture f;
  Tokens tokens = f.Lex("a + b");
  auto* node = dynamic_cast<AppNode*>(f.parser->Parse(&f.scope, tokens).expr);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->me, tokens[1]);
}

struct FailCase {
  std::string text;
  std::vector<std::string> reports;  // "offset: message", in order
};

TEST(ParseTest, FailuresAreReportedAtTheirPositions) {
  const FailCase cases[] = {
      {"", {"0: no expression found"}},
      {"( a", {"0: did not find matching )"}},
      {"a )", {"2: unexpected punc char: )"}},
      {"a : b", {"2: unexpected punc char: :"}},
      {"[ ( a ]", {"6: unexpected punc char: ]", "2: did not find matching )", "0: did not find matching ]"}},
      {"[ ( a", {"2: did not find matching )", "0: did not find matching ]"}},
      {"a b", {"0: no function symbol found in this expression"}},
      {"a + b <> c", {"6: undefined operator: <>"}},
      {"a <> c", {"0: no function symbol found in this expression"}},
      {"a sum b", {"0: prefix operator cannot have arguments beforehand"}},
      {"2 hours x", {"8: postfix operator cannot have arguments afterwards"}},
      // Both sides of a function are turned into operands, so both report.
      {"<> + <>", {"0: undefined operator: <>", "5: undefined operator: <>"}},
      // A function that builds nothing fails the parse; it reported itself.
      {"a no b", {"2: no refuses"}},
      {"a + (b c)", {"5: no function symbol found in this expression"}},
      {"[ a b ]", {"2: no function symbol found in this expression"}},
      // A reduction placed back stands at the position of the first token it was made from.
      {"a + b sum c", {"0: prefix operator cannot have arguments beforehand"}},
      // A prefix function with arguments before it and nothing after it.
      {"a sum", {"0: prefix operator cannot have arguments beforehand"}},
      // The cases without a defined answer.
      {"()", {"0: no expression found in ()"}},
      {"a + ( )", {"4: no expression found in ()"}},
      {"{ a }", {"0: not implemented: a map literal with entries"}},
      {"[ , a ]", {"2: unexpected comma at start of list element"}},
      {"[ a , ]", {"4: unexpected comma at end of list"}},
      {"[ a , , b ]", {"6: unexpected comma at start of list element"}},
      {"[ a , [ , ] ]", {"8: unexpected comma at start of list element"}},
      {",", {"0: cannot interpret type lexicator.PuncToken as Expr"}},
      {"a + ,", {"4: cannot interpret type lexicator.PuncToken as Expr"}},
      {"@x", {"0: cannot interpret type lexicator.AdverbToken as Expr"}},
  };
  for (const FailCase& c : cases) {
    Fixture f;
    auto [expr, ok] = f.parser->Parse(&f.scope, f.Lex(c.text));
    EXPECT_FALSE(ok) << c.text;
    EXPECT_EQ(expr, nullptr) << c.text;
    EXPECT_THAT(f.sink.reports, ElementsAreArray(c.reports)) << c.text;
  }
}

TEST(ParseTest, AnUnknownFixityStopsThroughTheLogger) {
  // Reached with no later function, with the function reduced first and with it second.
  for (const char* text : {"bad a", "a bad b sum c", "a sum b bad c"}) {
    Fixture f;
    testhelpers::StopCatcher catcher;
    try {
      f.parser->Parse(&f.scope, f.Lex(text));
      ADD_FAILURE() << text << " did not stop";
    } catch (const utils::Stopped& stop) {
      EXPECT_EQ(stop.status, 1) << text;
      EXPECT_EQ(stop.message, "invalid fixity circumfix") << text;
    }
  }
}

struct MultipleCase {
  std::string text;
  std::vector<std::string> trees;
};

TEST(ParseMultipleTest, OneExpressionPerTopLevelToken) {
  const MultipleCase cases[] = {
      {"", {}},
      {"a [b, c] (d)", {"a", "[b, c]", "d"}},
      {"a ( b + 1 )", {"a", "(b + 1)"}},
      // An operator among arguments is an argument of its own, without operands.
      {"a + b", {"a", "(+)", "b"}},
      {"2 'x' {}", {"2", "'x'", "{0}"}},
  };
  for (const MultipleCase& c : cases) {
    Fixture f;
    auto [exprs, ok] = f.parser->ParseMultiple(&f.scope, f.Lex(c.text));
    EXPECT_TRUE(ok) << c.text;
    std::vector<std::string> trees;
    for (Expr* e : exprs) trees.push_back(Show(e));
    EXPECT_EQ(trees, c.trees) << c.text;
    EXPECT_TRUE(f.sink.reports.empty()) << c.text;
  }
}

TEST(ParseMultipleTest, AnyFailingElementFailsTheWhole) {
  const FailCase cases[] = {
      {"a ()", {"2: no expression found in ()"}},
      {"a (b c) d", {"3: no function symbol found in this expression"}},
      {"x ,", {"2: cannot interpret type lexicator.PuncToken as Expr"}},
      {"x ]", {"2: unexpected punc char: ]"}},
      {"x <>", {"2: undefined operator: <>"}},
  };
  for (const FailCase& c : cases) {
    Fixture f;
    auto [exprs, ok] = f.parser->ParseMultiple(&f.scope, f.Lex(c.text));
    EXPECT_FALSE(ok) << c.text;
    EXPECT_TRUE(exprs.empty()) << c.text;
    EXPECT_THAT(f.sink.reports, ElementsAreArray(c.reports)) << c.text;
  }
}

}  // namespace
}  // namespace exprstest
