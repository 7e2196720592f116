// The driver's own arithmetic operators group as their precedences say: a tighter operator in
// the middle of a chain does not change the left-to-right order of the chain.
#include <gtest/gtest.h>

#include "basicmath/basicmath.h"
#include "parser/exprs/exprs_testing.h"

namespace exprstest {
namespace {

TEST(ArithmeticTest, ChainsOfOneLevelEvaluateLeftToRight) {
  const std::pair<const char*, double> cases[] = {
      {"2 + 3 * 4", 14},    {"8 - 3 - 2", 3},          {"8 / 4 / 2", 1},         {"1 - 2 * 3 - 4", -9},
      {"8 - 6 / 2 - 1", 4}, {"2 * 3 - 4 * 5 + 6", -8}, {"(1 - 2) * (3 - 4)", 1}, {"100 / 10 * 2 - 1", 19},
  };
  for (const auto& [text, want] : cases) {
    Fixture f;
    driverbottom::CoreTools tools;
    tools.Reporter = f.reporter;
    auto* registry = registry::NewRegistry();
    registry->ExtensionPoint("function-defn");
    tools.Register = registry;
    tools.Recall = registry;
    basicmath::RegisterAll(tools);
    auto [expr, ok] = exprs::NewExprParser(tools)->Parse(&f.scope, f.Lex(text));
    ASSERT_TRUE(ok) << text;
    FakeStorage storage;
    EXPECT_EQ(expr->Eval(storage), driverbottom::Value(want)) << text;
  }
}

}  // namespace
}  // namespace exprstest
