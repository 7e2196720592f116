/*
 * Builds the list, map, map pair, reference and always-absent nodes directly, without the parser,
 * and drives them through Resolve, Eval and DumpTo. The fake resolver answers from the names a
 * test puts into it and records its reports, while the fake storage keeps variable values and
 * counts the evaluations that pass through it, so a test can check the route to a value as well as
 * the value. A reference has to be resolved before it is evaluated or asked for its binding, and
 * several tests depend on that order. Dumps are compared as whole strings, so one tab more or less
 * fails them.
 */
#include <gtest/gtest.h>

#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/dump.h"
#include "parser/exprs/exprs_testing.h"

namespace exprstest {
namespace {

using driverbottom::Value;
using driverbottom::ValueList;
using driverbottom::ValueMap;

// gtest makes a new fixture object for each test, so known names, reports, stored values and the
// evaluation count start out empty every time.
class NodesTest : public ::testing::Test {
 protected:
  NodesTest() { line = errorsink::InFile("/s/t.mrvl")->AtLine(1, 1, "x"); }

  // The offset is what later shows up in locations: offset 4 prints as "t.mrvl:1.4". It is given
  // freely and need not fit the one-character text of the line.
  driverbottom::Identifier* Id(const std::string& name, int offset) {
    return lexicator::NewIdentifierToken(line, offset, name);
  }
  // Every number sits at offset 0, which is why number dumps show "t.mrvl:1.0" wherever the number
  // is nested.
  Expr* Num(double v) { return lexicator::NewNumberToken(line, 0, v); }
  // A new writer for each call starts without indentation, so the expected texts count their tabs
  // from zero.
  static std::string Dump(driverbottom::Describable* d) {
    utils::StringWriter out;
    driverbottom::IndentWriter* w = utils::NewIndentWriter(out);
    d->DumpTo(*w);
    return out.text;
  }

  errorsink::LineLoc* line;
  FakeScope scope;
  FakeResolver resolver;
  FakeStorage storage;
};

TEST_F(NodesTest, ListEvaluatesItsMembersThroughTheStorage) {
  exprs::ListExpr* empty = exprs::NewListExpr(nullptr, {});
  EXPECT_EQ(empty->Eval(storage), Value(ValueList{}));
  EXPECT_TRUE(empty->IsEmpty());
  EXPECT_EQ(empty->ShortDescription(), "List[0]");
  EXPECT_EQ(empty->String(), "[<0>]");

  // The evaluation count is still zero here: Eval was called on the node itself, and an empty list
  // has no member to hand to the storage. The numbers 1 and 2 then bring it to two.
  exprs::ListExpr* list = exprs::NewListExpr(nullptr, {Num(1), exprs::NewListExpr(nullptr, {Num(2)})});
  EXPECT_EQ(list->Eval(storage), Value(ValueList{1.0, Value(ValueList{2.0})}));
  // Every member that is no literal goes through the storage; the inner list is walked in place
  // (the storage's Eval of an expression is the expression's own Eval).
  EXPECT_EQ(storage.evals, 2);
  EXPECT_EQ(list->Length(), 2);
  EXPECT_EQ(list->ShortDescription(), "List[2]");
  EXPECT_EQ(list->String(), "[<2>]");
}

TEST_F(NodesTest, ListResolvesEveryMemberAndMayBeBound) {
  resolver.known["b"] = Value(Num(1));
  exprs::ListExpr* list = exprs::NewListExpr(
      nullptr, {exprs::NewVarReference(&scope, Id("a", 1)), exprs::NewVarReference(&scope, Id("b", 3))});
  // The first reference fails, yet the second is still looked up, as the two recorded scopes show.
  // The list drops its members' answers, so a failure is visible in the reports and not in the
  // result.
  EXPECT_EQ(list->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(resolver.reports, std::vector<std::string>{"could not resolve a"});
  EXPECT_EQ(resolver.scopes.size(), 2u);
}

TEST_F(NodesTest, ListDump) {
  errorsink::Location* at = line->MakeLocation(2);
  EXPECT_EQ(Dump(exprs::NewListExpr(at, {Num(1)})),
            "List {\n"
            "\t_where_: t.mrvl:1.2\n"
            "\tentry 0:\n"
            "\t\tNumber[1.000000] {\n"
            "\t\t\t_where_: t.mrvl:1.0\n"
            "\t\t}\n"
            "}\n");
}

TEST_F(NodesTest, MapKeepsTheLaterOfTwoPairsForOneKey) {
  exprs::MapExpr* map = exprs::NewMapExpr(
      nullptr, {exprs::NewMapPair(nullptr, Id("k", 0), Num(1)), exprs::NewMapPair(nullptr, Id("j", 2), Num(3)),
                exprs::NewMapPair(nullptr, Id("k", 4), Num(2))});
  // The third pair overwrites the 1 stored under "k", leaving two keys in the value. The node
  // itself is not reduced: its size and texts below still count three pairs.
  EXPECT_EQ(map->Eval(storage), Value(ValueMap{{"k", 2.0}, {"j", 3.0}}));
  EXPECT_EQ(map->Size(), 3);
  EXPECT_EQ(map->ShortDescription(), "Map[3]");
  EXPECT_EQ(map->String(), "[<3>]");
  EXPECT_EQ(exprs::NewMapExpr(nullptr, {})->Eval(storage), Value(ValueMap{}));
}

TEST_F(NodesTest, MapResolvesEveryValue) {
  exprs::MapExpr* map =
      exprs::NewMapExpr(nullptr, {exprs::NewMapPair(nullptr, Id("k", 0), exprs::NewVarReference(&scope, Id("v", 2))),
                                  exprs::NewMapPair(nullptr, Id("j", 4), exprs::NewVarReference(&scope, Id("w", 6)))});
  EXPECT_EQ(map->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  // The order matters as well: values are resolved in the order of their pairs, and the first
  // failure does not end the walk.
  EXPECT_EQ(resolver.reports, (std::vector<std::string>{"could not resolve v", "could not resolve w"}));
}

TEST_F(NodesTest, MapAndPairDumpAndDescribe) {
  driverbottom::Identifier* key = Id("k", 4);
  exprs::MapPair* pair = exprs::NewMapPair(key->Loc(), key, Num(3));
  // The description uses the key token's String, which includes its location, whereas the dump
  // below prints the bare name from Id.
  EXPECT_EQ(pair->ShortDescription(), "MapPair[t.mrvl:1.4 k<-Number[3.000000]]");
  EXPECT_EQ(Dump(exprs::NewMapExpr(nullptr, {pair})),
            "Map {\n"
            "\t\tpair 0:\n"  // the map has no location: the indentation is written twice
            "\t\tMapPair {\n"
            "\t\t\t_where_: t.mrvl:1.4\n"
            "\t\t\tkey: k\n"
            "\t\t\tvalue:\n"
            "\t\t\t\tNumber[3.000000] {\n"
            "\t\t\t\t\t_where_: t.mrvl:1.0\n"
            "\t\t\t\t}\n"
            "\t\t}\n"
            "}\n");
}

// Literals inside literals: their values, their resolution and their dumps are those of each
// node doing its own.
TEST_F(NodesTest, LiteralsInsideLiterals) {
  driverbottom::Identifier* k = Id("k", 4);
  exprs::VarReference* v = exprs::NewVarReference(&scope, Id("v", 6));
  exprs::ListExpr* inner = exprs::NewListExpr(nullptr, {Num(2), v});
  exprs::MapExpr* map = exprs::NewMapExpr(nullptr, {exprs::NewMapPair(k->Loc(), k, inner)});
  exprs::ListExpr* outer = exprs::NewListExpr(line->MakeLocation(2), {Num(1), map, exprs::NewListExpr(nullptr, {})});

  resolver.known["v"] = Value("vee");
  // The failure of "v" lies two literals down, inside the list that is the map's value, and still
  // does not change the outer answer. The text "vee" is found but is no node, so the reference
  // reports it at its own offset, 6.
  EXPECT_EQ(outer->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(resolver.reports, std::vector<std::string>{"t.mrvl:1.6: resolution was not to a describable"});
  resolver.known["v"] = Value(Num(3));
  // The same tree is resolved again: a reference whose first attempt failed can still be completed
  // by a later one, and the evaluation below needs that.
  EXPECT_EQ(outer->Resolve(resolver), driverbottom::MAY_BE_BOUND);

  // Values are completed from the inside out: [2, 3] is delivered to the map under "k", then the
  // map to the outer list, and the empty list follows as a value of its own.
  EXPECT_EQ(outer->Eval(storage),
            Value(ValueList{1.0, Value(ValueMap{{"k", Value(ValueList{2.0, 3.0})}}), Value(ValueList{})}));

  auto tabs = [](int n) { return std::string(n, '\t'); };
  // A node without a location leaves its indentation unfinished, and the next line written adds
  // its own. The map's attributes are at depth 3, so "pair 0:" gets 3 + 3 = 6 tabs. The inner
  // list's are at depth 7, giving "entry 0:" 14 tabs but "entry 1:" the plain 7. The empty list
  // has no member line to take up its 3 tabs, so they join the 2 of its closing brace.
  EXPECT_EQ(Dump(outer),
            "List {\n"
            "\t_where_: t.mrvl:1.2\n"
            "\tentry 0:\n"
            "\t\tNumber[1.000000] {\n"
            "\t\t\t_where_: t.mrvl:1.0\n"
            "\t\t}\n"
            "\tentry 1:\n"
            "\t\tMap {\n" +
                tabs(6) + "pair 0:\n" +  // the map has no location
                tabs(4) + "MapPair {\n" + tabs(5) + "_where_: t.mrvl:1.4\n" + tabs(5) + "key: k\n" + tabs(5) +
                "value:\n" + tabs(6) + "List {\n" + tabs(14) + "entry 0:\n" + tabs(8) + "Number[2.000000] {\n" +
                tabs(9) + "_where_: t.mrvl:1.0\n" + tabs(8) + "}\n" + tabs(7) + "entry 1:\n" + tabs(8) + "Var v {\n" +
                tabs(9) + "_where_: t.mrvl:1.6\n" + tabs(9) + "isValue: true\n" + tabs(9) + "value:\n" + tabs(10) +
                "Number[3.000000] {\n" + tabs(11) + "_where_: t.mrvl:1.0\n" + tabs(10) + "}\n" + tabs(8) + "}\n" +
                tabs(6) + "}\n" + tabs(4) + "}\n" + tabs(2) + "}\n" +
                "\tentry 2:\n"
                "\t\tList {\n" +
                tabs(5) + "}\n" + "}\n");
}

TEST_F(NodesTest, ReferenceToAVariableReadsTheStorageAtEveryEval) {
  driverbottom::Identifier* x = Id("x", 4);
  auto* holder = driverbottom::New<FakeHolder>(x);
  resolver.known["x"] = Value(holder);
  exprs::VarReference* ref = exprs::NewVarReference(&scope, x);
  EXPECT_EQ(ref->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(resolver.scopes, std::vector<driverbottom::Scope*>{&scope});
  EXPECT_EQ(ref->Binding(), holder);
  // Resolving fixes which holder is read, not its value: nothing is bound yet, so the value is
  // absent, and after Bind the same reference gives the new value without another Resolve.
  EXPECT_TRUE(ref->Eval(storage).IsAbsent());
  storage.Bind(holder, Value("bound"));
  EXPECT_EQ(ref->Eval(storage), Value("bound"));
  EXPECT_EQ(Dump(ref),
            "Var x {\n"
            "\t_where_: t.mrvl:1.4\n"
            "\tisValue: false\n"
            "\tactualVar:\n"
            "\t\tHolder {\n"
            "\t\t\t_where_: t.mrvl:1.4\n"
            "\t\t}\n"
            "}\n");
}

TEST_F(NodesTest, ReferenceToADefinitionEvaluatesToItOrItsValue) {
  driverbottom::Identifier* defn = Id("site", 0);  // a definition that is no expression
  resolver.known["site"] = Value(defn);
  resolver.known["five"] = Value(Num(5));
  exprs::VarReference* toDefn = exprs::NewVarReference(&scope, Id("site", 2));
  exprs::VarReference* toExpr = exprs::NewVarReference(&scope, Id("five", 7));
  EXPECT_EQ(toDefn->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(toExpr->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  // The identifier is no expression, so the reference yields that very object; the number behind
  // "five" is evaluated instead and gives 5.
  EXPECT_EQ(toDefn->Eval(storage).Obj(), static_cast<driverbottom::Object*>(defn));
  EXPECT_EQ(toExpr->Eval(storage), Value(5.0));
  EXPECT_TRUE(toExpr->IsValue());
  EXPECT_EQ(Dump(toExpr),
            "Var five {\n"
            "\t_where_: t.mrvl:1.7\n"
            "\tisValue: true\n"
            "\tvalue:\n"
            "\t\tNumber[5.000000] {\n"
            "\t\t\t_where_: t.mrvl:1.0\n"
            "\t\t}\n"
            "}\n");
}

TEST_F(NodesTest, ReferenceThatDoesNotResolve) {
  exprs::VarReference* missing = exprs::NewVarReference(&scope, Id("nope", 0));
  EXPECT_EQ(missing->Resolve(resolver), driverbottom::ERROR_OCCURRED);
  // Exactly one report is expected, the resolver's own. The reference returns the error without
  // adding a second message for the same name.
  EXPECT_EQ(resolver.reports, std::vector<std::string>{"could not resolve nope"});

  // Reports accumulate in the resolver, so the first one is cleared before the next cases are
  // compared.
  resolver.reports.clear();
  resolver.known["text"] = Value("not an object");
  resolver.known["obj"] = Value(driverbottom::New<FakeScope>());  // an object that cannot describe itself
  // Both names are found this time, so the resolver stays silent and the reference has to report.
  // Both references use offset 3, hence the two identical messages.
  for (const char* name : {"text", "obj"}) {
    exprs::VarReference* odd = exprs::NewVarReference(&scope, Id(name, 3));
    EXPECT_EQ(odd->Resolve(resolver), driverbottom::ERROR_OCCURRED);
    EXPECT_FALSE(odd->IsValue());
  }
  EXPECT_EQ(resolver.reports, (std::vector<std::string>{"t.mrvl:1.3: resolution was not to a describable",
                                                        "t.mrvl:1.3: resolution was not to a describable"}));
}

TEST_F(NodesTest, ReferenceTexts) {
  exprs::VarReference* ref = exprs::NewVarReference(&scope, Id("x", 4));
  EXPECT_EQ(ref->ShortDescription(), "t.mrvl:1.4 Var[x]");
  EXPECT_EQ(ref->String(), "Var[x]");
  EXPECT_EQ(ref->Loc()->Offset, 4);
  exprs::VarReference* nowhere = exprs::NewVarReference(&scope, lexicator::NewIdentifierToken(nullptr, 0, "y"));
  EXPECT_EQ(nowhere->ShortDescription(), "<no loc> Var[y]");
}

TEST_F(NodesTest, UsingAnUnresolvedReferenceStops) {
  exprs::VarReference* ref = exprs::NewVarReference(&scope, Id("x", 4));
  std::vector<std::string> logged;
  // The log lines are captured because Eval explains itself in the log, and its stop message
  // carries only the short form.
  utils::LogOutput previous = utils::SetLogOutput([&](std::string_view l) { logged.emplace_back(l); });
  testhelpers::StopCatcher catcher;
  try {
    ref->Eval(storage);
    // Reached only if Eval returns; without it, a reference that quietly gave a value would pass.
    ADD_FAILURE() << "Eval did not stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.status, 2);
    EXPECT_EQ(stop.message, "resolve never called on x");
  }
  ASSERT_EQ(logged.size(), 1u);
  // The text is searched for within the logged line, so anything the log puts around it is left
  // open.
  EXPECT_NE(logged[0].find("in processing of Resolve(), nobody remembered to ask for variable x to be resolved, "
                           "it seems (used at t.mrvl:1.4)\n"),
            std::string::npos)
      << logged[0];
  // Binding stops with a different status and puts the location into the message itself, so
  // callers of the two can be told apart.
  try {
    ref->Binding();
    ADD_FAILURE() << "Binding did not stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.message, "var was not resolved: x t.mrvl:1.4\n");
  }
  // The capturing function refers to the local vector above, so the previous output has to be back
  // in place before the test returns.
  utils::SetLogOutput(previous);
}

TEST_F(NodesTest, AlwaysNilAnswersAnotherAlwaysNilForAnyMethod) {
  errorsink::Location* at = line->MakeLocation(3);
  exprs::AlwaysNil* nil = exprs::NewAlwaysNil(at);
  EXPECT_TRUE(nil->Eval(storage).IsAbsent());
  EXPECT_EQ(nil->Resolve(resolver), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(nil->ShortDescription(), "AlwaysNil[]");
  EXPECT_EQ(nil->String(), "");
  driverbottom::Method* method = nil->ObtainMethod("anything");
  ASSERT_NE(method, nullptr);
  auto* again = method->Invoke(storage, nil, {}).As<exprs::AlwaysNil>();
  ASSERT_NE(again, nullptr);
  // The answer is a new node, not the receiver, but it keeps the receiver's location, so a chain
  // of calls still points at where the absent value arose.
  EXPECT_NE(again, nil);
  EXPECT_EQ(again->Loc(), at);
  EXPECT_EQ(Dump(nil), "AlwaysNil {\n\t_where_: t.mrvl:1.3\n}\n");
}

}  // namespace
}  // namespace exprstest
