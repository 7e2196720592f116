/*
 * Exercises the runtime storage through its public calls. Steps are recorded and variables enabled
 * in mode 0; values are then bound and looked up in later modes. The storage itself holds the
 * current mode and step, so the order of calls decides what a lookup sees. Failures are caught as
 * stops and checked by message, and in places by status and logged lines.
 */
#include "runtime/storage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "morvel/testhelpers/nullstorage.h"
#include "morvel/utils/convert.h"
#include "morvel/utils/dump.h"
#include "parser/exprs/exprs.h"
#include "parser/lexicator/tokens.h"
#include "runtime/fakes_test.h"
#include "runtime/runtime.h"

namespace {

using driverbottom::Value;
using runtimetest::Const;
using runtimetest::LogLines;
using runtimetest::StopOf;
using runtimetest::Thing;
using runtimetest::Var;

// gtest builds a new fixture for each test, so steps, symbols and bindings do not carry over
// between tests.
class StorageTest : public ::testing::Test {
 protected:
  runtime::Storage s{nullptr, nullptr, nullptr};

  // Records steps in mode 0 and enables each variable at the step given for it.
  void Resolve(const std::vector<std::string>& steps, const std::vector<std::pair<std::string, Var*>>& enable) {
    // The storage is left in mode 0 at the last step, so a test that binds in a later mode calls
    // At first.
    s.SetMode(0);
    for (const std::string& step : steps) {
      s.SetStepName(step);
      for (const auto& [at, var] : enable) {
        // A pair naming a step that is not in steps is skipped without notice, and its variable
        // stays unknown.
        if (at == step) s.EnableSymbol(var);
      }
    }
  }
  // The mode has to be set before the step. In mode 0 a step name is recorded again with a fresh
  // table, so the other order would lose the variables enabled there by Resolve.
  void At(int mode, const std::string& step) {
    s.SetMode(mode);
    s.SetStepName(step);
  }
};

TEST_F(StorageTest, StartsInModeZero) {
  auto* made = runtime::NewRuntimeStorage(nullptr, nullptr, nullptr);
  EXPECT_EQ(made->CurrentMode(), 0);
  EXPECT_TRUE(made->IsMode(0));
  made->SetMode(2);
  EXPECT_TRUE(made->IsMode(2));
  EXPECT_FALSE(made->IsMode(0));
}

// The worked example: target web with actions 0 and 1, action 1 assigning to v.
TEST_F(StorageTest, WorkedExample) {
  Var v("v");
  Resolve({"web-0", "web-1"}, {{"web-1", &v}});
  auto* a = driverbottom::New<Thing>("a");
  auto* b = driverbottom::New<Thing>("b");
  At(1, "web-1");
  s.Bind(&v, a);
  At(2, "web-1");
  // Nothing is bound in mode 2 yet, so the lookup falls back to the mode-1 value.
  EXPECT_EQ(s.Get(&v), Value(a));
  s.Bind(&v, b);
  EXPECT_EQ(s.Get(&v), Value(b));
  // v is enabled at web-1, which comes after web-0, so from here the symbol itself is unknown
  // rather than merely without a value.
  At(2, "web-0");
  LogLines log;
  EXPECT_EQ(StopOf([&] { s.Get(&v); }).message, "symbol not found");
  ASSERT_EQ(log.lines.size(), 1u);
  // Only the end of the line is compared, so whatever the logger puts in front does not matter.
  EXPECT_TRUE(log.lines[0].ends_with(" could not find symbol v defined before step web-0 (0)\n")) << log.lines[0];
}

TEST_F(StorageTest, LaterModeWinsOverLaterStep) {
  Var v("v");
  Resolve({"t-0", "t-1", "t-2"}, {{"t-0", &v}});
  At(1, "t-2");
  s.Bind(&v, 1.0);
  At(2, "t-1");
  EXPECT_EQ(s.Get(&v), Value());  // the mode-1 value is at a later step
  s.Bind(&v, 2.0);
  At(2, "t-2");
  // Both 1.0 (mode 1, at t-2) and 2.0 (mode 2, at t-1) are in reach. Modes are tried from the
  // current one down before steps are compared, so 2.0 wins despite its earlier step.
  EXPECT_EQ(s.Get(&v), Value(2.0));
  At(3, "t-2");
  EXPECT_EQ(s.Get(&v), Value(2.0));
  // Within a mode the most recent step wins.
  At(1, "t-0");
  s.Bind(&v, 0.5);
  At(1, "t-1");
  EXPECT_EQ(s.Get(&v), Value(0.5));
  At(1, "t-2");
  // The 2.0 of mode 2 is not considered here, because Get starts at the current mode and goes down
  // only.
  EXPECT_EQ(s.Get(&v), Value(1.0));
}

TEST_F(StorageTest, GetWithoutValue) {
  Var v("v");
  Resolve({"t-0"}, {{"t-0", &v}});
  At(1, "t-0");
  // In modes 1 and 4 a missing value is an ordinary answer; in mode 3 the same lookup stops.
  EXPECT_TRUE(s.Get(&v).IsAbsent());
  At(4, "t-0");
  EXPECT_TRUE(s.Get(&v).IsAbsent());

  At(3, "t-0");
  LogLines log;
  // The stop also writes the symbols to stderr, so the capture has to begin before the call.
  testing::internal::CaptureStderr();
  utils::Stopped stop = StopOf([&] { s.Get(&v); });
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(stop.message, "and this cannot be right in this mode");
  EXPECT_EQ(stop.status, 2);
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_TRUE(log.lines[0].ends_with(" no value has been set for v in mode 3\n")) << log.lines[0];
  // v is listed with nothing below it, since it is enabled but has no value.
  EXPECT_EQ(err, "Step t-0:\n\tv:\n");
}

TEST_F(StorageTest, HasCoinAndGetCoin) {
  Var v("v");
  Resolve({"t-0", "t-1"}, {{"t-0", &v}});
  At(1, "t-1");
  EXPECT_FALSE(s.HasCoin(&v, driverbottom::CURRENT_MODE));
  s.Bind(&v, "one");
  EXPECT_TRUE(s.HasCoin(&v, driverbottom::CURRENT_MODE));
  At(2, "t-0");
  EXPECT_TRUE(s.HasCoin(&v, 1));  // bound at any step
  EXPECT_FALSE(s.HasCoin(&v, 2));
  EXPECT_TRUE(s.GetCoin(&v, 1).IsAbsent());  // bound at a later step than t-0
  At(2, "t-1");
  EXPECT_EQ(s.GetCoin(&v, 1), Value("one"));
  // Unlike Get, GetCoin looks in one mode only and does not fall back to the mode-1 value.
  EXPECT_TRUE(s.GetCoin(&v, driverbottom::CURRENT_MODE).IsAbsent());
  EXPECT_TRUE(s.GetCoin(&v, 0).IsAbsent());
}

TEST_F(StorageTest, GetCoinFromTakesFirstModeWithValue) {
  Var v("v");
  Resolve({"t-0"}, {{"t-0", &v}});
  At(1, "t-0");
  s.Bind(&v, "initial");
  At(2, "t-0");
  EXPECT_EQ(s.GetCoinFrom(&v, {2, 1}), Value("initial"));
  s.Bind(&v, "desired");
  EXPECT_EQ(s.GetCoinFrom(&v, {2, 1}), Value("desired"));
  // The order of the list decides, not which mode is higher.
  EXPECT_EQ(s.GetCoinFrom(&v, {1, 2}), Value("initial"));
  EXPECT_TRUE(s.GetCoinFrom(&v, {0, 4}).IsAbsent());
  EXPECT_TRUE(s.GetCoinFrom(&v, {}).IsAbsent());
}

TEST_F(StorageTest, DuplicateObjects) {
  Var v("v"), w("w");
  Resolve({"t-0"}, {{"t-0", &v}, {"t-0", &w}});
  At(1, "t-0");
  auto* thing = driverbottom::New<Thing>("x");
  s.Bind(&v, thing);
  EXPECT_EQ(StopOf([&] { s.Bind(&w, thing); }).message, "duplicate");
  // The permission covers one further Bind: binding to w passes, and the next Bind of the same
  // object stops again, even though v already holds it.
  s.IgnoreDuplicate(thing);
  s.Bind(&w, thing);
  EXPECT_EQ(s.Get(&w), Value(thing));
  EXPECT_EQ(StopOf([&] { s.Bind(&v, thing); }).message, "duplicate");
  // Numbers, texts and lists may be bound any number of times.
  for (const Value& plain : {Value(1.0), Value("t"), Value(driverbottom::ValueList{Value(1.0)})}) {
    s.Bind(&v, plain);
    s.Bind(&w, plain);
    EXPECT_EQ(s.Get(&w), plain);
  }
}

TEST_F(StorageTest, Adopt) {
  Var v("v");
  Resolve({"t-0", "t-1"}, {{"t-0", &v}});
  auto* found = driverbottom::New<Thing>("found");
  At(1, "t-1");
  s.Bind(&v, found);
  At(2, "t-1");
  // Adopt takes over an object already bound to v in an earlier mode, without the duplicate stop a
  // second Bind would give.
  s.Adopt(&v, found);
  EXPECT_TRUE(s.HasCoin(&v, 2));
  EXPECT_EQ(s.GetCoin(&v, 2), Value(found));
  At(3, "t-1");
  s.Adopt(&v, found);  // mode 2 had it too
  s.Adopt(&v, found);
  EXPECT_EQ(s.GetCoin(&v, 3), Value(found));

  // Not a value of an earlier mode at this step: at another step, or another object.
  At(3, "t-0");
  utils::Stopped stop = StopOf([&] { s.Adopt(&v, found); });
  EXPECT_EQ(stop.status, 1);
  EXPECT_EQ(stop.message, "cannot adopt a value for <no loc> v in mode 3 which is not already a value for that var");
  At(2, "t-1");
  EXPECT_EQ(StopOf([&] { s.Adopt(&v, driverbottom::New<Thing>("other")); }).status, 1);
  // Values compare by kind and content.
  At(1, "t-0");
  s.Bind(&v, 2.0);
  At(2, "t-0");
  s.Adopt(&v, 2.0);
  // The literal 2 makes an integer value and 2.0 a floating one, so they differ in kind although
  // the amounts are equal.
  EXPECT_EQ(StopOf([&] { s.Adopt(&v, 2); }).status, 1);
}

TEST_F(StorageTest, ContractStops) {
  // A variable without a name is refused in the same way as a null one.
  Var v("v"), unnamed;
  struct Case {
    const char* what;
    std::function<void()> call;
    std::string message;
  };
  // The closures copy what they capture, so they reach the one shared storage through this
  // pointer.
  auto* st = &s;
  Resolve({"t-0"}, {{"t-0", &v}});
  std::vector<Case> cases = {
      {"bind nothing", [=] { st->Bind(nullptr, 1.0); }, "need a var"},
      {"bind unnamed", [=, &unnamed] { st->Bind(&unnamed, 1.0); }, "need a var"},
      {"adopt nothing", [=] { st->Adopt(nullptr, 1.0); }, "need a var"},
      {"adopt unnamed", [=, &unnamed] { st->Adopt(&unnamed, 1.0); }, "need a var"},
      {"enable unnamed", [=, &unnamed] { st->EnableSymbol(&unnamed); }, "need a var"},
      {"get nothing", [=] { st->Get(nullptr); }, "symbol not found"},
      {"enable twice",
       [=, &v] {
         st->EnableSymbol(&v);
         st->EnableSymbol(&v);
       },
       "cannot define symbol more than once: v"},
      {"enable later",
       [=, &v] {
         st->SetMode(1);
         st->EnableSymbol(&v);
       },
       "can only enable symbols during resolution"},
      {"unknown step",
       [=, &v] {
         st->SetMode(1);
         st->SetStepName("t-9");
         // Setting an unrecorded step outside mode 0 passes; the stop comes with the first lookup.
         st->Get(&v);
       },
       "did not find current step"},
      {"no step at all",
       [=, &v] {
         st->SetMode(1);
         st->SetStepName("");
         st->HasCoin(&v, 1);
       },
       "did not find current step"},
  };
  for (const Case& c : cases) {
    s.SetMode(0);
    // Naming t-0 again in mode 0 gives it a fresh table, which undoes what the previous case did.
    // It also means v is not enabled when a case starts, so "enable twice" has to make both calls
    // itself.
    s.SetStepName("t-0");
    utils::Stopped stop = StopOf(c.call);
    EXPECT_EQ(stop.message, c.message) << c.what;
    EXPECT_EQ(stop.status, 2) << c.what;
  }
}

TEST_F(StorageTest, UnenabledVariableIsNotFound) {
  Var v("v"), other("other");
  Resolve({"t-0"}, {{"t-0", &v}});
  LogLines log;
  for (auto call : std::vector<std::function<void()>>{
           [&] { s.Get(&other); }, [&] { s.Bind(&other, 1.0); }, [&] { s.GetCoin(&other, 0); },
           [&] { s.GetCoinFrom(&other, {0}); }, [&] { s.HasCoin(&other, 0); }, [&] { s.Adopt(&other, 1.0); }}) {
    EXPECT_EQ(StopOf(call).message, "symbol not found");
  }
  // One log line for each of the six calls.
  EXPECT_EQ(log.lines.size(), 6u);
}

// Recording a step again in mode 0 gives it a fresh table; its position stays the first one.
TEST_F(StorageTest, StepRecordedAgain) {
  Var v("v"), w("w");
  Resolve({"a", "b"}, {{"b", &v}});
  At(1, "b");
  s.Bind(&v, 1.0);
  s.SetMode(0);
  s.SetStepName("b");  // fresh table: v is no longer enabled anywhere
  At(1, "b");
  EXPECT_EQ(StopOf([&] { s.Get(&v); }).message, "symbol not found");
  s.SetMode(0);
  s.SetStepName("b");
  // This does not count as defining v twice, because the fresh table no longer holds it.
  s.EnableSymbol(&v);
  At(1, "b");
  EXPECT_TRUE(s.Get(&v).IsAbsent());  // a new variable without values
  // A variable enabled at "a" is visible at "c" through the second occurrence of "a".
  s.SetMode(0);
  s.SetStepName("a");
  s.EnableSymbol(&w);
  s.SetStepName("c");
  At(1, "a");
  s.Bind(&w, "at a");
  At(1, "c");
  EXPECT_EQ(s.Get(&w), Value("at a"));
  At(1, "b");  // b comes before the occurrence of a that c sees, but after the first one
  // Tables belong to step names, so w, enabled at the second "a", is also found through the first
  // "a" at position 0, which lies before "b".
  EXPECT_EQ(s.Get(&w), Value("at a"));
}

TEST_F(StorageTest, EvalAsNumber) {
  driverbottom::Number* token = lexicator::NewNumberToken(nullptr, 4.0);
  auto* asNumber = dynamic_cast<driverbottom::AsNumber*>(token);
  ASSERT_NE(asNumber, nullptr);
  EXPECT_EQ(s.EvalAsNumber(token), asNumber);  // the token itself
  EXPECT_EQ(s.EvalAsNumber(driverbottom::New<Const>(2.5))->F64(), 2.5);
  EXPECT_EQ(s.EvalAsNumber(driverbottom::New<Const>(token)), asNumber);  // a value that offers F64()
  // The integer 3 is refused here, although utils::AsF64 would convert it.
  for (const Value& bad : {Value("3"), Value(3), Value()}) {
    utils::Stopped stop = StopOf([&] { s.EvalAsNumber(driverbottom::New<Const>(bad)); });
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.message, "cannot convert to AsNumber: " + utils::TypeNameOfValue(bad));
  }
  EXPECT_EQ(StopOf([&] { s.EvalAsNumber(nullptr); }).message, "cannot convert to AsNumber: <nil>");
}

TEST_F(StorageTest, EvalAsStringer) {
  auto text = [&](const Value& v) {
    auto [str, ok] = s.EvalAsStringer(driverbottom::New<Const>(v));
    EXPECT_TRUE(ok);
    // The placeholder turns a null result into a failed comparison instead of a crash.
    return str == nullptr ? std::string("<null>") : str->String();
  };
  EXPECT_EQ(text(3.0), "3");
  EXPECT_EQ(text(2.5), "2.5");
  EXPECT_EQ(text("x y"), "x y");
  auto* stringer = driverbottom::New<utils::StringerString>("self");
  auto [same, ok] = s.EvalAsStringer(driverbottom::New<Const>(stringer));
  // Pointer equality shows that a value which is already a Stringer is handed back unwrapped.
  EXPECT_EQ(same, stringer);
  EXPECT_TRUE(ok);

  // Four ways of having no value: no expression, an absent value, an expression that is always
  // nil, and a value holding such an expression. None of them stops. The casts give the braced
  // list a single element type.
  for (driverbottom::Expr* none :
       {static_cast<driverbottom::Expr*>(nullptr), static_cast<driverbottom::Expr*>(driverbottom::New<Const>(Value())),
        static_cast<driverbottom::Expr*>(exprs::NewAlwaysNil(nullptr)),
        static_cast<driverbottom::Expr*>(driverbottom::New<Const>(exprs::NewAlwaysNil(nullptr)))}) {
    auto [str, has] = s.EvalAsStringer(none);
    EXPECT_EQ(str, nullptr);
    EXPECT_FALSE(has);
  }
}

}  // namespace

namespace {

// Another storage that only knows step names gets them built from a prefix and an index.
class NamesSeen : public testhelpers::NullStorage {
 public:
  // Only this method is overridden, so the names seen come from the inherited SetIndexedStepName
  // calling it.
  void SetStepName(const std::string& name) override { names.push_back(name); }
  std::vector<std::string> names;
};

TEST(RuntimeStorageContract, IndexedStepNamesAreBuiltForStoragesThatOnlyKnowNames) {
  NamesSeen seen;
  driverbottom::RuntimeStorage& storage = seen;
  storage.SetIndexedStepName("web", 0);
  storage.SetIndexedStepName("web", 12);
  // The double dash is the separator followed by the minus sign.
  storage.SetIndexedStepName("a-1", -3);
  EXPECT_EQ(seen.names, (std::vector<std::string>{"web-0", "web-12", "a-1--3"}));
}

// The storage's own steps, set by index or by name, are one step either way.
TEST_F(StorageTest, IndexedStepIsTheNamedStep) {
  Var v("v");
  s.SetIndexedStepName("web", 0);
  s.SetStepName("web-1");
  s.EnableSymbol(&v);
  At(1, "web-1");
  s.Bind(&v, "x");
  s.SetIndexedStepName("web", 1);
  EXPECT_EQ(s.Get(&v), Value("x"));
  s.SetIndexedStepName("web", 2);  // never recorded
  EXPECT_EQ(StopOf([&] { s.Get(&v); }).message, "did not find current step");
  utils::StringWriter out;
  // The export goes through the recorded steps, so it works although the current step, web-2, was
  // never recorded.
  s.ExportSymbolsTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text, "Step web-0:\nStep web-1:\n\tv:\n\t\t@web-1[1]\n\t\t\tx\n");
}

}  // namespace
