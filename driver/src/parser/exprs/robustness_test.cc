// Long and deeply nested expressions parse without using machine stack per term or per level:
// each parse runs on a thread with a small stack, where such recursion would crash.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>

#include "morvel/utils/dump.h"
#include "parser/exprs/exprs_testing.h"
#include "parser/exprs/grouping.h"
#include "parser/lexicator/tokens.h"

namespace exprstest {
namespace {

void OnSmallStack(std::function<void()> body) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, 256 * 1024);
  pthread_t thread;
  auto start = [](void* arg) -> void* {
    (*static_cast<std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, start, &body), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Repeat(const std::string& piece, int times) {
  std::string out;
  for (int i = 0; i < times; i++) out += piece;
  return out;
}

driverbottom::ParseResult ParseSmall(Fixture& f, const std::string& text) {
  Tokens tokens = f.Lex(text);
  driverbottom::ParseResult result;
  OnSmallStack([&] { result = f.parser->Parse(&f.scope, tokens); });
  return result;
}

// How many applications lead from e to a leaf, always taking the operand `side` picks.
int Depth(Expr* e, std::function<Expr*(AppNode*)> side) {
  int depth = 0;
  while (auto* app = dynamic_cast<AppNode*>(e)) {
    e = side(app);
    depth++;
  }
  return depth;
}

Expr* Left(AppNode* app) { return app->before.empty() ? nullptr : app->before[0]; }
Expr* Right(AppNode* app) { return app->after.empty() ? nullptr : app->after[0]; }

TEST(RobustnessTest, FifteenThousandTermsOfOneOperator) {
  // "+" groups to the left, so the chain grows along the left operands; "^" to the right.
  struct Chain {
    const char* op;
    Expr* (*deep)(AppNode*);
    Expr* (*shallow)(AppNode*);
  };
  for (const Chain& c : {Chain{" + 1", Left, Right}, Chain{" ^ 1", Right, Left}}) {
    Fixture f;
    auto [expr, ok] = ParseSmall(f, "1" + Repeat(c.op, 14999));
    ASSERT_TRUE(ok) << c.op;
    EXPECT_EQ(Depth(expr, c.deep), 14999) << c.op;
    EXPECT_EQ(Show(c.shallow(dynamic_cast<AppNode*>(expr))), "1") << c.op;
  }
}

TEST(RobustnessTest, FiveThousandPrefixFunctionsInARow) {
  Fixture f;
  auto [expr, ok] = ParseSmall(f, Repeat("sum ", 5000) + "a");
  ASSERT_TRUE(ok);
  EXPECT_EQ(Depth(expr, Right), 5000);
}

TEST(RobustnessTest, FiveThousandNestedGroups) {
  Fixture f;
  auto [expr, ok] = ParseSmall(f, Repeat("( ", 5000) + "a + 1" + Repeat(" )", 5000));
  ASSERT_TRUE(ok);
  EXPECT_EQ(Show(expr), "(a + 1)");

  auto [sums, sumsOk] = ParseSmall(f, Repeat("sum ( ", 5000) + "a" + Repeat(" )", 5000));
  ASSERT_TRUE(sumsOk);
  EXPECT_EQ(Depth(sums, Right), 5000);

  auto [list, listOk] = ParseSmall(f, Repeat("[ ", 5000) + "a" + Repeat(" ]", 5000));
  ASSERT_TRUE(listOk);
  int depth = 0;
  for (Expr* e = list; auto* l = dynamic_cast<driverbottom::List*>(e); e = l->Members()[0]) depth++;
  EXPECT_EQ(depth, 5000);
  EXPECT_TRUE(f.sink.reports.empty());
}

TEST(RobustnessTest, FiveThousandUnclosedGroupsReportEach) {
  Fixture f;
  auto [expr, ok] = ParseSmall(f, Repeat("( ", 5000) + "a");
  EXPECT_FALSE(ok);
  ASSERT_EQ(f.sink.reports.size(), 5000u);
  EXPECT_EQ(f.sink.reports.front(), "9998: did not find matching )");  // innermost first
  EXPECT_EQ(f.sink.reports.back(), "0: did not find matching )");
}

// Counts what a dump writes instead of keeping it: a dump of n levels writes about n * n tabs.
class countingWriter : public utils::Writer {
 public:
  void Write(std::string_view bytes) override {
    size += bytes.size();
    for (char c : bytes) lines += c == '\n';
  }
  size_t size = 0, lines = 0;
};

// Lists and maps inside each other, `levels` deep, around a reference to a.
Expr* NestedLiterals(Fixture& f, int levels, exprs::VarReference* a) {
  Expr* e = a;
  for (int i = 0; i < levels; i++) {
    if (i % 2 == 0) {
      e = exprs::NewListExpr(nullptr, {e});
    } else {
      driverbottom::Identifier* key = lexicator::NewIdentifierToken(f.line, 0, "k");
      e = exprs::NewMapExpr(nullptr, {exprs::NewMapPair(key->Loc(), key, e)});
    }
  }
  return e;
}

TEST(RobustnessTest, DeeplyNestedLiteralsResolveEvaluateAndDump) {
  Fixture f;
  const int levels = 100000;
  exprs::VarReference* a = exprs::VarRefer(&f.scope, lexicator::NewIdentifierToken(f.line, 0, "a"));
  Expr* nested = NestedLiterals(f, levels, a);
  FakeResolver resolver;
  resolver.known["a"] = driverbottom::Value(lexicator::NewNumberToken(f.line, 0, 7));
  FakeStorage storage;
  driverbottom::BindingRequirement resolved = driverbottom::ERROR_OCCURRED;
  driverbottom::Value value;
  OnSmallStack([&] {
    resolved = nested->Resolve(resolver);
    value = nested->Eval(storage);
  });
  EXPECT_EQ(resolved, driverbottom::MAY_BE_BOUND);
  EXPECT_TRUE(a->IsValue());
  // Walk down the value, keeping every level: letting go of them outermost first takes one
  // level at a time, where dropping the outermost alone would free the whole chain at once.
  std::vector<driverbottom::Value> chain{value};
  for (int i = levels - 1; i >= 0; i--) {
    const driverbottom::Value& v = chain.back();
    if (i % 2 == 0) {
      ASSERT_TRUE(v.IsList() && v.List().size() == 1) << i;
      chain.push_back(v.List()[0]);
    } else {
      ASSERT_TRUE(v.IsMap() && v.Map().size() == 1) << i;
      chain.push_back(v.Map().at("k"));
    }
  }
  EXPECT_EQ(chain.back(), driverbottom::Value(7.0));
  EXPECT_EQ(storage.evals, 1);
  value = {};
  for (driverbottom::Value& v : chain) v = {};

  // A dump writes about levels * levels tabs, so it is taken of fewer levels.
  Expr* dumped = NestedLiterals(f, 4000, a);
  countingWriter out;
  OnSmallStack([&] { dumped->DumpTo(*utils::NewIndentWriter(out)); });
  // Per list its intro, entry and end lines; per map the same and its pair's five (intro,
  // location, key, value, end); the reference's eight (its value's three among them).
  EXPECT_EQ(out.lines, 2000u * 3 + 2000u * 8 + 8);
}

TEST(RobustnessTest, TextOfDeeplyNestedGroups) {
  Fixture f;
  Tokens tokens = f.Lex(Repeat("( ", 5000) + "a" + Repeat(" )", 5000));
  std::string text;
  OnSmallStack([&] {
    auto grouped = exprs::ReduceParens(*f.reporter, tokens);
    if (grouped) text = grouped->front()->String();
  });
  // The text of every token, joined with single spaces, however deep the groups.
  std::string expected;
  for (Token* t : tokens) expected += (expected.empty() ? "" : " ") + t->String();
  EXPECT_EQ(text, expected);
}

}  // namespace
}  // namespace exprstest
