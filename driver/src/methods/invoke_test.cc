/*
 * Checks the invocation operator from parsing to dumping. Small receivers defined here record or
 * count the calls they get, while constant nodes count evaluations and resolutions, so the tests
 * can tell what was merely passed on from what was computed. Script errors are read from the
 * report sink, and stops are caught with their status and message. The deep nesting test builds
 * its nodes by hand and derives each expected count from the shape of the tree.
 */
#include "methods/invoke.h"

#include <gtest/gtest.h>

#include "basicmath/builtins_testing.h"
#include "morvel/utils/dump.h"
#include "parser/lexicator/tokens.h"

namespace {

using builtinstest::BuiltinsTest;
using builtinstest::Const;
using builtinstest::StopOf;
using driverbottom::Value;

// A value with one method, "m", that records what it was given.
class Receiver : public driverbottom::HasMethods, public driverbottom::Method {
 public:
  // The object is its own method, so what Invoke records can be read from the receiver afterwards.
  driverbottom::Method* ObtainMethod(const std::string& name) override { return name == "m" ? this : nullptr; }
  Value Invoke(driverbottom::RuntimeStorage&, driverbottom::Expr* on, const driverbottom::Exprs& args) override {
    this->on = on;
    this->args = args;
    return "invoked";
  }
  driverbottom::Expr* on = nullptr;
  driverbottom::Exprs args;
};

TEST_F(BuiltinsTest, InvokePassesUnevaluatedExpressions) {
  auto* receiver = driverbottom::New<Receiver>();
  auto* x = driverbottom::New<Const>(Value(receiver), "x");
  auto* a = driverbottom::New<Const>(Value(1.0), "a");
  auto* b = driverbottom::New<Const>(Value(2.0), "b");
  names.names = {{"x", x}, {"a", a}, {"b", b}};
  driverbottom::Expr* e = Parse("x -> m a b");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->Resolve(names), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(e->Eval(*storage), Value("invoked"));
  ASSERT_NE(receiver->on, nullptr);
  // The method gets the variable reference itself, not the constant it is bound to; the position
  // shows which node it is.
  EXPECT_EQ(receiver->on->ShortDescription(), "t.mrvl:1.0 Var[x]");
  ASSERT_EQ(receiver->args.size(), 2u);
  EXPECT_EQ(receiver->args[1]->ShortDescription(), "t.mrvl:1.9 Var[b]");
  // Resolving the arguments does not evaluate them, and this receiver never asks for their values.
  EXPECT_EQ(a->evaluated + b->evaluated, 0);
  EXPECT_EQ(x->evaluated, 1);
  // The receiver and the arguments are resolved, in order; the method name is not looked up.
  EXPECT_EQ(names.asked, (std::vector<std::string>{"x", "a", "b"}));
}

TEST_F(BuiltinsTest, InvokeOnNothingYieldsNothing) {
  auto* nothing = driverbottom::New<Const>(Value(), "x");
  names.names = {{"x", nothing}};
  EXPECT_TRUE(Eval("x -> m").IsAbsent());
  // The always-absent value answers every method with another always-absent value.
  names.names = {{"x", driverbottom::New<Const>(Value(exprs::NewAlwaysNil(nullptr)), "x")}};
  // A non-null result shows that the call went through the method lookup: a plain absent receiver
  // would have given a plain absent value.
  EXPECT_NE(Eval("x -> anything").As<exprs::AlwaysNil>(), nullptr);
}

TEST_F(BuiltinsTest, InvokeGroupsTighterThanArithmetic) {
  driverbottom::Expr* e = Parse("2 * x -> f");
  ASSERT_NE(e, nullptr);
  // The invocation is the second factor, so -> took x before the multiplication could.
  EXPECT_EQ(e->ShortDescription(), "mult [Number[2.000000],Invoke{t.mrvl:1.4 Var[x]->f()}]");
  auto* invoke = tools->Recall->Find("function-defn", "->").As<driverbottom::Function>();
  EXPECT_EQ(invoke->Fixity(), "infix");
  EXPECT_EQ(invoke->Precedence(), 10);
  EXPECT_TRUE(invoke->Associativity());
}

TEST_F(BuiltinsTest, InvokeWithoutReceiverOrNameIsAScriptError) {
  struct Case {
    const char* text;
    const char* report;
  };
  // The number in each report is the operator's offset in the text: 2 in "x ->", 0 in "-> m" and 4
  // in "a b -> m". The last has two values before the operator, which is refused just like none.
  for (const Case& c : std::vector<Case>{{"x ->", "2: -> requires a method name after it"},
                                         {"x -> 3", "2: -> requires a method name after it"},
                                         {"-> m", "0: -> requires one value before it"},
                                         {"a b -> m", "4: -> requires one value before it"}}) {
    // The sink gathers reports across parses, so without this each case would also see those of
    // the earlier ones.
    sink.reports.clear();
    EXPECT_EQ(Parse(c.text), nullptr) << c.text;
    EXPECT_EQ(sink.reports, std::vector<std::string>{c.report}) << c.text;
  }
}

TEST_F(BuiltinsTest, InvokeStops) {
  names.names = {{"x", driverbottom::New<Const>(Value(driverbottom::New<Receiver>()), "x")}};
  utils::Stopped stop = StopOf([&] { Eval("x -> other"); });
  EXPECT_EQ(stop.status, 1);
  // Type and text both describe the receiver expression, hence a variable reference and not the
  // class of the value.
  EXPECT_EQ(stop.message, "No method other on exprs.VarReference Var[x]");

  names.names = {{"x", driverbottom::New<Const>(Value(4.0), "x")}};
  // Capturing has to start before the evaluation, because the explanation goes to stderr ahead of
  // the stop, whose own message is only the short one.
  testing::internal::CaptureStderr();
  stop = StopOf([&] { Eval("x -> m"); });
  std::string err = testing::internal::GetCapturedStderr();
  // This stop carries status 2, unlike the missing method above, which ends with 1.
  EXPECT_EQ(stop.status, 2);
  EXPECT_EQ(stop.message, "could not evaluate");
  EXPECT_NE(err.find("Value for Var[x] was of type number which was not a HasMethods\n"), std::string::npos) << err;
}

// "x -> m -> m ..." nests as deep as the line is long, and so may invocations among the
// arguments: no operation may take machine stack per level.
TEST_F(BuiltinsTest, DeeplyNestedInvocations) {
  // A value whose method "m" answers the value again, counting its calls.
  class Again : public driverbottom::HasMethods, public driverbottom::Method {
   public:
    driverbottom::Method* ObtainMethod(const std::string& name) override { return name == "m" ? this : nullptr; }
    Value Invoke(driverbottom::RuntimeStorage&, driverbottom::Expr*, const driverbottom::Exprs&) override {
      calls++;
      // Answering itself lets the next invocation in the chain find "m" again.
      return this;
    }
    int calls = 0;
  };
  auto* again = driverbottom::New<Again>();
  auto* x = driverbottom::New<Const>(Value(again), "x");
  auto* a = driverbottom::New<Const>(Value(1.0), "a");
  auto* invoke = tools->Recall->Find("function-defn", "->").As<driverbottom::Function>();
  auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewOperatorToken(nullptr, 0, "->"));
  auto* m = exprs::VarRefer(nullptr, lexicator::NewIdentifierToken(nullptr, "m"));
  const int depth = 100000;
  // x -> m a (x -> m a (...)): invocations as receivers and as arguments.
  driverbottom::Expr* e = x;
  // Nests on the receiver side: each new node takes the previous one as the value before the
  // operator.
  for (int i = 0; i < depth; i++) e = invoke->ReduceExpr(me, {e}, {m, a});
  driverbottom::Expr* inArgs = x;
  // Nests on the argument side: the receiver stays x and the previous node becomes the only
  // argument.
  for (int i = 0; i < depth; i++) inArgs = invoke->ReduceExpr(me, {x}, {m, inArgs});
  driverbottom::Expr* both = invoke->ReduceExpr(me, {e}, {m, inArgs});

  EXPECT_EQ(both->Eval(*storage), Value(again));
  // That is the 100000 invocations of the receiver chain plus the one that joins both chains.
  EXPECT_EQ(again->calls, depth + 1);  // the receivers; the method evaluates no argument
  // Only the innermost receiver of the first chain is evaluated; the second chain is an argument
  // and stays untouched.
  EXPECT_EQ(x->evaluated, 1);
  EXPECT_EQ(both->Resolve(names), driverbottom::MAY_BE_BOUND);
  // Unlike evaluation, resolving visits the arguments too: x occurs once in the receiver chain and
  // depth + 1 times in the argument chain, as each level's receiver and as the innermost argument.
  EXPECT_EQ(x->resolved, depth + 2);
  EXPECT_EQ(a->resolved, depth);
  std::string text = both->ShortDescription();
  EXPECT_TRUE(text.starts_with("Invoke{Invoke{Invoke{")) << text.substr(0, 40);
  // The innermost argument node is already closed here. The other depth - 1 levels and the joining
  // node each add one more ending, which makes depth of them.
  std::string closing = "Invoke{x->m(x)}";
  for (int i = 0; i < depth; i++) closing += ")}";
  EXPECT_TRUE(text.ends_with(closing)) << text.substr(text.size() - 40);
  // This is the seam in the middle: the receiver chain's last endings, the joining call, then the
  // first levels of the argument chain.
  EXPECT_NE(text.find("->m(a)}->m(a)}->m(Invoke{x->m(Invoke{x->m("), std::string::npos);
  // The dump of a small nesting is that of each node writing its members with NestedAttr.
  utils::StringWriter out;
  // Operators of equal precedence group to the left, so y belongs to the inner call and the outer
  // node, at offset 9, has an empty argument list.
  Parse("x -> m y -> n")->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text,
            "Invoke {\n\t_where_: t.mrvl:1.9\n"
            "\ton:\n\t\tInvoke {\n\t\t\t_where_: t.mrvl:1.2\n"
            "\t\t\ton:\n\t\t\t\tVar x {\n\t\t\t\t\t_where_: t.mrvl:1.0\n\t\t\t\t\tisValue: false\n\t\t\t\t}\n"
            "\t\t\tmeth:\n\t\t\t\tIdentifier {\n\t\t\t\t\t_where_: t.mrvl:1.5\n\t\t\t\t\t\"m\"\n\t\t\t\t}\n"
            "\t\t\targs: [\n\t\t\t\tVar y {\n\t\t\t\t\t_where_: t.mrvl:1.7\n\t\t\t\t\tisValue: false\n"
            "\t\t\t\t}\n\t\t\t]\n\t\t}\n"
            "\tmeth:\n\t\tIdentifier {\n\t\t\t_where_: t.mrvl:1.12\n\t\t\t\"n\"\n\t\t}\n"
            "\targs: [\n\t]\n}\n");
}

TEST_F(BuiltinsTest, InvokeDescribesItself) {
  driverbottom::Expr* e = Parse("x -> m 1 y");
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ShortDescription(), "Invoke{t.mrvl:1.0 Var[x]->m(Number[1.000000],t.mrvl:1.9 Var[y])}");
  // For an invocation both forms come from the same walk, whereas a sum's String is empty.
  EXPECT_EQ(e->String(), e->ShortDescription());
  // The node's location is that of the operator, not of the receiver where the expression starts.
  EXPECT_EQ(e->Loc()->String(), "t.mrvl:1.2");
  utils::StringWriter out;
  Parse("x -> m 1")->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text,
            "Invoke {\n\t_where_: t.mrvl:1.2\n"
            "\ton:\n\t\tVar x {\n\t\t\t_where_: t.mrvl:1.0\n\t\t\tisValue: false\n\t\t}\n"
            "\tmeth:\n\t\tIdentifier {\n\t\t\t_where_: t.mrvl:1.5\n\t\t\t\"m\"\n\t\t}\n"
            "\targs: [\n\t\tNumber[1.000000] {\n\t\t\t_where_: t.mrvl:1.7\n\t\t}\n\t]\n}\n");
}

}  // namespace
