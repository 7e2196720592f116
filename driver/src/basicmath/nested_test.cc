#include "basicmath/nested.h"

#include <gtest/gtest.h>

#include "basicmath/builtins_testing.h"
#include "morvel/utils/dump.h"
#include "parser/lexicator/tokens.h"

namespace {

using builtinstest::BuiltinsTest;
using builtinstest::Const;
using driverbottom::Value;

// A value whose method "m" answers 1 without evaluating anything.
class One : public driverbottom::HasMethods, public driverbottom::Method {
 public:
  driverbottom::Method* ObtainMethod(const std::string&) override { return this; }
  Value Invoke(driverbottom::RuntimeStorage&, driverbottom::Expr*, const driverbottom::Exprs&) override { return 1.0; }
};

// Operators, sums and invocations nested in each other, as parentheses let a line nest them,
// take no machine stack either.
TEST_F(BuiltinsTest, DeepNestingAcrossKinds) {
  auto fn = [&](const char* name) { return tools->Recall->Find("function-defn", name).As<driverbottom::Function>(); };
  auto* plus = dynamic_cast<driverbottom::Token*>(lexicator::NewOperatorToken(nullptr, 0, "+"));
  auto* word = dynamic_cast<driverbottom::Token*>(lexicator::NewIdentifierToken(nullptr, "sum"));
  auto* one = driverbottom::New<Const>(Value(1.0), "1");
  auto* x = driverbottom::New<Const>(Value(driverbottom::New<One>()), "x");
  auto* m = exprs::VarRefer(nullptr, lexicator::NewIdentifierToken(nullptr, "m"));
  const int depth = 100000;

  // 1 + sum (1 + sum (... 1)): evaluated all the way down.
  driverbottom::Expr* sums = one;
  for (int i = 0; i < depth; i++) sums = fn("+")->ReduceExpr(plus, {one}, {fn("sum")->ReduceExpr(word, {}, {sums})});
  EXPECT_EQ(sums->Eval(*storage), Value(depth + 1.0));

  // 1 + sum (x -> m (1 + sum (x -> m (...)))): the arguments are resolved, described and dumped
  // but not evaluated.
  driverbottom::Expr* calls = one;
  for (int i = 0; i < depth; i++) {
    driverbottom::Expr* call = fn("->")->ReduceExpr(plus, {x}, {m, calls});
    calls = fn("+")->ReduceExpr(plus, {one}, {fn("sum")->ReduceExpr(word, {}, {call})});
  }
  EXPECT_EQ(calls->Eval(*storage), Value(2.0));
  EXPECT_EQ(calls->Resolve(names), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(one->resolved, depth + 1);
  EXPECT_EQ(x->resolved, depth);
  std::string text = calls->ShortDescription();
  EXPECT_TRUE(text.starts_with("add [1,sum(Invoke{x->m(add [1,sum(Invoke{x->m(")) << text.substr(0, 60);
  std::string closing = "(1";
  for (int i = 0; i < depth; i++) closing += ")})]";
  EXPECT_TRUE(text.ends_with(closing)) << text.substr(text.size() - 40);
  utils::StringWriter out;
  calls->DumpTo(*utils::NewIndentWriter(out));  // a sum writes nothing, so the lines stay short
  EXPECT_TRUE(out.text.starts_with("add {\n\t_where_: <no loc>\n\tlhs:\n\t\tConst 1\n\trhs:\n"))
      << out.text.substr(0, 80);
  EXPECT_TRUE(out.text.ends_with("\trhs:\n}\n")) << out.text.substr(out.text.size() - 40);
}

// List literals met on the way are walked in place too: sums of lists of sums, and lists among
// the operands and arguments, nest as deep as a line allows.
TEST_F(BuiltinsTest, DeepNestingThroughLists) {
  auto fn = [&](const char* name) { return tools->Recall->Find("function-defn", name).As<driverbottom::Function>(); };
  auto* arrow = dynamic_cast<driverbottom::Token*>(lexicator::NewOperatorToken(nullptr, 0, "->"));
  auto* word = dynamic_cast<driverbottom::Token*>(lexicator::NewIdentifierToken(nullptr, "sum"));
  auto* one = driverbottom::New<Const>(Value(1.0), "1");
  auto* x = driverbottom::New<Const>(Value(driverbottom::New<One>()), "x");
  auto* m = exprs::VarRefer(nullptr, lexicator::NewIdentifierToken(nullptr, "m"));
  const int depth = 100000;

  // sum [1, sum [1, ... sum [1]]]
  driverbottom::Expr* sums = fn("sum")->ReduceExpr(word, {}, {exprs::NewListExpr(nullptr, {one})});
  for (int i = 0; i < depth; i++) {
    sums = fn("sum")->ReduceExpr(word, {}, {exprs::NewListExpr(nullptr, {one, sums})});
  }
  EXPECT_EQ(sums->Eval(*storage), Value(depth + 1.0));
  EXPECT_EQ(sums->Resolve(names), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(one->resolved, depth + 1);

  // x -> m [x -> m [... 1]]
  driverbottom::Expr* calls = one;
  for (int i = 0; i < depth; i++) calls = fn("->")->ReduceExpr(arrow, {x}, {m, exprs::NewListExpr(nullptr, {calls})});
  EXPECT_EQ(calls->Resolve(names), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(x->resolved, depth);
  // The dump of that depth is quadratic in tabs; counting the frames it opens will do.
  class Depth : public driverbottom::IndentWriter {
   public:
    void AttrsWhere(driverbottom::Locatable*) override { Push(); }
    void EndAttrs() override { open--; }
    void EndList() override { open--; }
    void IndPrintf(std::string_view, const driverbottom::Args&) override {}
    void Indent() override { Push(); }
    void Intro(std::string_view, const driverbottom::Args&) override {}
    void ListAttr(const std::string&) override { Push(); }
    void NestedAttr(const std::string&, driverbottom::Describable* obj) override {
      Push();
      obj->DumpTo(*this);
      open--;
    }
    void TextAttr(const std::string&, const driverbottom::Value&) override {}
    void UnIndent() override { open--; }
    void Push() { deepest = std::max(deepest, ++open); }
    int open = 0, deepest = 0;
  } counting;
  calls->DumpTo(counting);
  EXPECT_EQ(counting.open, 0);
  EXPECT_EQ(counting.deepest, 4 * depth);  // per level: Invoke's attributes, args, List's, an entry

  // A list among the arguments is dumped with exactly the lines of its own DumpTo.
  exprs::ListExpr* list = exprs::NewListExpr(nullptr, {one, exprs::NewListExpr(nullptr, {x})});
  utils::StringWriter whole, alone;
  fn("->")->ReduceExpr(arrow, {x}, {m, list})->DumpTo(*utils::NewIndentWriter(whole));
  auto* indented = utils::NewIndentWriter(alone);
  indented->Indent();
  indented->Indent();
  list->DumpTo(*indented);
  EXPECT_NE(whole.text.find("\targs: [\n" + alone.text + "\t]\n}\n"), std::string::npos) << whole.text << alone.text;
}

// A small mixed nesting dumps exactly as nodes writing their operands with NestedAttr.
TEST_F(BuiltinsTest, MixedNestingDump) {
  utils::StringWriter out;
  Parse("x -> m (1 + 2) + 3")->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text,
            "add {\n\t_where_: t.mrvl:1.15\n"
            "\tlhs:\n\t\tInvoke {\n\t\t\t_where_: t.mrvl:1.2\n"
            "\t\t\ton:\n\t\t\t\tVar x {\n\t\t\t\t\t_where_: t.mrvl:1.0\n\t\t\t\t\tisValue: false\n\t\t\t\t}\n"
            "\t\t\tmeth:\n\t\t\t\tIdentifier {\n\t\t\t\t\t_where_: t.mrvl:1.5\n\t\t\t\t\t\"m\"\n\t\t\t\t}\n"
            "\t\t\targs: [\n"
            "\t\t\t\tadd {\n\t\t\t\t\t_where_: t.mrvl:1.10\n"
            "\t\t\t\t\tlhs:\n\t\t\t\t\t\tNumber[1.000000] {\n\t\t\t\t\t\t\t_where_: t.mrvl:1.8\n\t\t\t\t\t\t}\n"
            "\t\t\t\t\trhs:\n\t\t\t\t\t\tNumber[2.000000] {\n\t\t\t\t\t\t\t_where_: t.mrvl:1.12\n\t\t\t\t\t\t}\n"
            "\t\t\t\t}\n\t\t\t]\n\t\t}\n"
            "\trhs:\n\t\tNumber[3.000000] {\n\t\t\t_where_: t.mrvl:1.17\n\t\t}\n}\n");
}

}  // namespace
