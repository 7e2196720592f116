/*
 * Checks the arithmetic operators from registration through parsing, resolving, evaluating and
 * dumping. Most tests parse a short script text with the fixture's Parse or Eval and look at the
 * value, the description or the reports collected in sink. Others fetch a function from the
 * registry and call ReduceExpr with Const operands, which count how often they are resolved and
 * evaluated. That second way also builds trees far deeper than would be practical to write out.
 */
#include "basicmath/basicmath.h"

#include <gtest/gtest.h>

#include <cmath>

#include "basicmath/builtins_testing.h"
#include "morvel/utils/dump.h"
#include "parser/lexicator/tokens.h"

namespace {

using builtinstest::BuiltinsTest;
using builtinstest::Const;
using builtinstest::StopOf;
using driverbottom::Value;

TEST(RegisterAllTest, RegistersTheFourOperatorsInOrder) {
  class Recorder : public driverbottom::RegisterI {
   public:
    void ExtensionPoint(const std::string&) override {}
    void ProvideDriver(const std::string&, const Value&) override {}
    void Register(const std::string& point, const std::string& name, const Value& value) override {
      // As gives null for a value of another type. The assertion then leaves only this method, and
      // the missing entry makes the final comparison fail too.
      auto* f = value.As<driverbottom::Function>();
      ASSERT_NE(f, nullptr);
      got.push_back(utils::Sprintf("%s %s %s %d %v",
                                   {point, name, f->Fixity(), f->Precedence(), f->Associativity() ? "true" : "false"}));
    }
    std::vector<std::string> got;
  } recorder;
  // Registration needs just the register, so the other tools are left null.
  driverbottom::CoreTools* tools = driverbottom::NewTools(nullptr, &recorder, nullptr, nullptr);
  basicmath::RegisterAll(*tools);
  EXPECT_EQ(recorder.got, (std::vector<std::string>{"function-defn * infix 6 true", "function-defn / infix 6 true",
                                                    "function-defn + infix 5 true", "function-defn - infix 5 true"}));
}

TEST_F(BuiltinsTest, PrecedenceAndGrouping) {
  struct Case {
    const char* text;
    double want;
  };
  // The chains tell left from right grouping: 8 - 3 - 2 is 3, where grouping from the right would
  // give 7, and 8 / 4 / 2 is 1 and not 4. In 10 - 4 / 2 * 3 the division gives 2, the product 6
  // and the difference 4.
  for (const Case& c : std::vector<Case>{{"2 + 3 * 4", 14},
                                         {"2 * 3 + 4", 10},
                                         {"8 - 3 - 2", 3},
                                         {"8 / 4 / 2", 1},
                                         {"(2 + 3) * 4", 20},
                                         {"10 - 4 / 2 * 3", 4},
                                         {"3 + 4", 7}}) {
    Value got = Eval(c.text);
    EXPECT_TRUE(got.IsNumber()) << c.text;  // a double, never an integer
    EXPECT_EQ(got.Number(), c.want) << c.text;
  }
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(BuiltinsTest, DivisionByZeroFollowsIeee) {
  EXPECT_EQ(Eval("1 / 0").Number(), INFINITY);
  EXPECT_EQ(Eval("0 - 1 / 0").Number(), -INFINITY);
  // NaN is unequal to itself, so EXPECT_EQ could not check this one.
  EXPECT_TRUE(std::isnan(Eval("0 / 0").Number()));
  EXPECT_TRUE(sink.reports.empty());
}

TEST_F(BuiltinsTest, MissingOperandsAreReportedAtTheOperator) {
  struct Case {
    const char* text;
    const char* report;
  };
  // The number before the colon is the operator's offset in the text: in "2 * 3 -" the "-" stands
  // at 6. In the last case two expressions precede the "-", and that also counts as having no left
  // operand.
  for (const Case& c : std::vector<Case>{{"+ 1", "0: + requires left operand"},
                                         {"1 +", "2: + requires right operand"},
                                         {"2 * 3 -", "6: - requires right operand"},
                                         {"* 3", "0: * requires left operand"},
                                         {"4 /", "2: / requires right operand"},
                                         {"1 2 - 3", "4: - requires left operand"}}) {
    // The sink lives as long as the test, so reports of the previous case must go before an exact
    // comparison.
    sink.reports.clear();
    EXPECT_EQ(Parse(c.text), nullptr) << c.text;
    EXPECT_EQ(sink.reports, std::vector<std::string>{c.report}) << c.text;
  }
}

TEST_F(BuiltinsTest, OperandsThatAreNotNumbersStop) {
  struct Case {
    const char* op;
    const char* word;
  };
  for (const Case& c : std::vector<Case>{{"+", "add"}, {"-", "sub"}, {"*", "multiply"}, {"/", "divide"}}) {
    auto* f = tools->Recall->Find("function-defn", c.op).As<driverbottom::Function>();
    auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewOperatorToken(nullptr, 0, c.op));
    // The text "1" looks like a number but is not converted, so it must fail as an operand.
    auto* text = driverbottom::New<Const>(Value("1"));
    auto* right = driverbottom::New<Const>(Value(2.0));
    utils::Stopped stop = StopOf([&] { f->ReduceExpr(me, {text}, {right})->Eval(*storage); });
    EXPECT_EQ(stop.message, std::string("lhs of ") + c.word + " was not a number");
    EXPECT_EQ(stop.status, 2);
    // Has to be checked before the next call, which uses the same node as its left operand and
    // evaluates it.
    EXPECT_EQ(right->evaluated, 0) << "the right operand is not evaluated after the left failed";
    stop = StopOf([&] { f->ReduceExpr(me, {right}, {driverbottom::New<Const>(Value())})->Eval(*storage); });
    EXPECT_EQ(stop.message, std::string("rhs of ") + c.word + " was not a number");
  }
  // Integers are numbers.
  auto* add = tools->Recall->Find("function-defn", "+").As<driverbottom::Function>();
  auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewOperatorToken(nullptr, 0, "+"));
  // Both operands are integers, yet the sum is a Number, 7.0.
  Value sum =
      add->ReduceExpr(me, {driverbottom::New<Const>(Value(3))}, {driverbottom::New<Const>(Value(4))})->Eval(*storage);
  EXPECT_TRUE(sum.IsNumber());
  EXPECT_EQ(sum.Number(), 7.0);
}

TEST_F(BuiltinsTest, NodeDescribesItself) {
  driverbottom::Expr* e = Parse("x + 2 * y");
  ASSERT_NE(e, nullptr);
  // The second part of each position is an offset in the line: x is at 0 and y at 8. The product
  // is nested in the sum because it binds tighter.
  EXPECT_EQ(e->ShortDescription(), "add [t.mrvl:1.0 Var[x],mult [Number[2.000000],t.mrvl:1.8 Var[y]]]");
  EXPECT_EQ(e->String(), e->ShortDescription());
  ASSERT_NE(e->Loc(), nullptr);
  EXPECT_EQ(e->Loc()->String(), "t.mrvl:1.2");  // the operator token
  utils::StringWriter out;
  // The dump starts with the operator's own position, then shows lhs before rhs, each one level
  // deeper.
  Parse("1 - 2")->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text,
            "sub {\n\t_where_: t.mrvl:1.2\n\tlhs:\n\t\tNumber[1.000000] {\n\t\t\t_where_: t.mrvl:1.0\n\t\t}\n"
            "\trhs:\n\t\tNumber[2.000000] {\n\t\t\t_where_: t.mrvl:1.4\n\t\t}\n}\n");
}

// Nested operators are written in place with the lines NestedAttr would write around them.
TEST_F(BuiltinsTest, NestedNodesDumpLikeNestedAttributes) {
  utils::StringWriter out;
  Parse("1 - 2 * 3")->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text,
            "sub {\n\t_where_: t.mrvl:1.2\n\tlhs:\n\t\tNumber[1.000000] {\n\t\t\t_where_: t.mrvl:1.0\n\t\t}\n"
            "\trhs:\n\t\tmult {\n\t\t\t_where_: t.mrvl:1.6\n"
            "\t\t\tlhs:\n\t\t\t\tNumber[2.000000] {\n\t\t\t\t\t_where_: t.mrvl:1.4\n\t\t\t\t}\n"
            "\t\t\trhs:\n\t\t\t\tNumber[3.000000] {\n\t\t\t\t\t_where_: t.mrvl:1.8\n\t\t\t\t}\n"
            "\t\t}\n}\n");
  // Parentheses leave no node of their own; they show only in how the operators nest.
  EXPECT_EQ(Parse("(1 + 2) / (3 - 4)")->ShortDescription(),
            "div [add [Number[1.000000],Number[2.000000]],sub [Number[3.000000],Number[4.000000]]]");
}

// A line as long as a script makes it nests operators that deep: no operation may take machine
// stack per level.
TEST_F(BuiltinsTest, DeepChainsOfOperators) {
  auto fn = [&](const char* op) { return tools->Recall->Find("function-defn", op).As<driverbottom::Function>(); };
  auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewOperatorToken(nullptr, 0, "+"));
  // The same two nodes are used all through both chains, so their counters add up over the whole
  // tree.
  auto* one = driverbottom::New<Const>(Value(1.0));
  auto* two = driverbottom::New<Const>(Value(2.0));
  const int depth = 100000;
  // ((1 + 2) + 2) ... on the left, then 2 * (2 * (...)) on the right of a final "-".
  driverbottom::Expr* left = one;
  for (int i = 0; i < depth; i++) left = fn("+")->ReduceExpr(me, {left}, {two});
  driverbottom::Expr* right = one;
  // The operators alternate to keep the value small: 2 * 1 is 2, then 2 / 2 is 1 again. As depth
  // is even, the chain ends at exactly 1, with no overflow or rounding.
  for (int i = 0; i < depth; i++) right = fn(i % 2 == 0 ? "*" : "/")->ReduceExpr(me, {two}, {right});
  driverbottom::Expr* e = fn("-")->ReduceExpr(me, {left}, {right});
  // The left chain gives 1 + 2 * 100000 = 200001, and taking away the right chain's 1 leaves
  // 200000.
  EXPECT_EQ(e->Eval(*storage), Value(1.0 + 2.0 * depth - 1.0));
  EXPECT_EQ(e->Resolve(names), driverbottom::MAY_BE_BOUND);
  // The node one is the innermost operand of both chains, hence 2; two is an operand of each
  // chained operator, hence 200000.
  EXPECT_EQ(one->resolved, 2);
  EXPECT_EQ(two->resolved, 2 * depth);
  std::string text = e->ShortDescription();
  EXPECT_TRUE(text.starts_with("sub [add [add [")) << text.substr(0, 40);
  // The innermost operator of the right chain was made at i = 0, so it is a "*". After it come
  // depth brackets for the chain and one for the final "-".
  EXPECT_TRUE(text.ends_with("mult [c,c" + std::string(depth + 1, ']'))) << text.substr(text.size() - 40);
  // A dump that deep writes quadratically many tabs; a writer that only keeps count will do.
  class Counting : public driverbottom::IndentWriter {
   public:
    void AttrsWhere(driverbottom::Locatable*) override { open.push_back('A'); }
    void EndAttrs() override { Pop('A'); }
    void EndList() override { Pop('L'); }
    void IndPrintf(std::string_view, const driverbottom::Args&) override { lines++; }
    void Indent() override { open.push_back('I'); }
    void Intro(std::string_view, const driverbottom::Args&) override { intros++; }
    void ListAttr(const std::string&) override { open.push_back('L'); }
    void NestedAttr(const std::string&, driverbottom::Describable* obj) override {
      open.push_back('N');
      obj->DumpTo(*this);
      Pop('N');
    }
    void TextAttr(const std::string&, const driverbottom::Value&) override { lines++; }
    void UnIndent() override { Pop('I'); }
    // What is open is kept as a stack of letters, so an end call that does not match the latest
    // opening marks the dump as broken. The count goes on after that without popping an empty
    // string.
    void Pop(char want) {
      if (open.empty() || open.back() != want) broken = true;
      if (!open.empty()) open.pop_back();
    }
    std::string open;
    int lines = 0, intros = 0;
    bool broken = false;
  } counting;
  e->DumpTo(counting);
  EXPECT_FALSE(counting.broken);
  EXPECT_TRUE(counting.open.empty());
  // That is depth for the sums, depth for the products and quotients, and one for the "-": 200001.
  EXPECT_EQ(counting.intros, 2 * depth + 1);  // one per operator
  // An "lhs:" or "rhs:" line for every nested operator, and one line for each of the 2 * depth + 2
  // operands that are no operators.
  EXPECT_EQ(counting.lines, 2 * depth + 2 * depth + 2);
  // The failing operand deep inside stops with its own operator's message.
  driverbottom::Expr* bad = driverbottom::New<Const>(Value("x"));
  // Only the innermost product holds the text "x"; the 99999 around it and the final "+" have
  // operators as operands. The message must therefore name multiply and its rhs, not the lhs of
  // add.
  for (int i = 0; i < depth; i++) bad = fn("*")->ReduceExpr(me, {two}, {bad});
  EXPECT_EQ(StopOf([&] { fn("+")->ReduceExpr(me, {bad}, {one})->Eval(*storage); }).message,
            "rhs of multiply was not a number");
}

TEST_F(BuiltinsTest, ResolvesBothOperands) {
  auto* add = tools->Recall->Find("function-defn", "+").As<driverbottom::Function>();
  auto* me = dynamic_cast<driverbottom::Token*>(lexicator::NewOperatorToken(nullptr, 0, "+"));
  auto* l = driverbottom::New<Const>(Value(1.0));
  auto* r = driverbottom::New<Const>(Value(1.0));
  // The result is MAY_BE_BOUND with constants on both sides; the counters show that neither
  // operand was skipped.
  EXPECT_EQ(add->ReduceExpr(me, {l}, {r})->Resolve(names), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(l->resolved, 1);
  EXPECT_EQ(r->resolved, 1);
}

TEST_F(BuiltinsTest, VariableOperandsReadTheStorage) {
  // A minimal holder for the variable x; the tests of its value go through the storage, so it
  // carries none itself.
  class Slot : public driverbottom::Holder {
   public:
    driverbottom::Identifier* VarName() override { return lexicator::NewIdentifierToken(nullptr, "x"); }
    const driverbottom::Location* Loc() override { return nullptr; }
    void DumpTo(driverbottom::IndentWriter&) override {}
    std::string ShortDescription() override { return "x"; }
  };
  auto* x = driverbottom::New<Slot>();
  // The name is entered before Resolve is called, so that the lookup of x can find this slot.
  names.names["x"] = x;
  storage->SetStepName("t-0");
  storage->EnableSymbol(x);
  driverbottom::Expr* e = Parse("x * 2");
  ASSERT_NE(e, nullptr);
  e->Resolve(names);
  storage->SetMode(1);
  storage->Bind(x, 21.0);
  EXPECT_EQ(e->Eval(*storage), Value(42.0));
  // The same resolved expression is evaluated again with x bound to 5 in another mode. Getting 10
  // and not 42 shows that the node keeps no earlier result.
  storage->SetMode(2);
  storage->Bind(x, 5.0);
  EXPECT_EQ(e->Eval(*storage), Value(10.0));
}

}  // namespace
