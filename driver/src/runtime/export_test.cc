#include <gtest/gtest.h>

#include "morvel/testhelpers/nullstorage.h"
#include "morvel/utils/dump.h"
#include "runtime/fakes_test.h"
#include "runtime/objid.h"
#include "runtime/storage.h"

namespace {

using driverbottom::Value;
using runtimetest::StopOf;
using runtimetest::Var;

class ExportTest : public ::testing::Test {
 protected:
  runtime::Storage s{nullptr, nullptr, nullptr};
  errorsink::Location* web = errorsink::InFile("/scripts/web.mrvl")->AtLine(3, 1, "ensure x")->MakeLocation(4);

  std::string Exported() {
    utils::StringWriter out;
    s.DumpTo(out);
    return out.text;
  }
};

TEST_F(ExportTest, ExampleCharacterForCharacter) {
  Var v("v");
  s.SetStepName("web-0");
  s.SetStepName("web-1");
  s.EnableSymbol(&v);
  s.SetMode(1);
  s.Bind(&v, "x");
  EXPECT_EQ(Exported(), "Step web-0:\nStep web-1:\n\tv:\n\t\t@web-1[1]\n\t\t\tx\n");
}

TEST_F(ExportTest, NothingWithoutSteps) { EXPECT_EQ(Exported(), ""); }

// Variables of one name in one step are exported in the order they were enabled, around one
// that sorts before them.
TEST_F(ExportTest, OneNameInOneStepInTheOrderEnabled) {
  Var first("x"), second("x"), third("x"), other("a"), elsewhere("x");
  s.SetStepName("s-0");
  s.EnableSymbol(&first);
  s.EnableSymbol(&other);
  s.EnableSymbol(&second);
  s.EnableSymbol(&third);
  s.SetStepName("s-1");
  s.EnableSymbol(&elsewhere);
  s.SetMode(1);
  s.SetStepName("s-0");
  s.Bind(&third, 3);
  s.Bind(&first, 1);
  s.Bind(&second, 2);
  s.Bind(&other, 0);
  EXPECT_EQ(s.VariablesInCurrentStep(), 4);
  EXPECT_EQ(Exported(),
            "Step s-0:\n\ta:\n\t\t@s-0[1]\n\t\t\t0\n"
            "\tx:\n\t\t@s-0[1]\n\t\t\t1\n"
            "\tx:\n\t\t@s-0[1]\n\t\t\t2\n"
            "\tx:\n\t\t@s-0[1]\n\t\t\t3\n"
            "Step s-1:\n\tx:\n");
}

// Steps in order (a step listed twice twice), names byte-wise, values by mode then by step,
// each value by its kind.
TEST_F(ExportTest, OrderAndKinds) {
  Var a("a"), upper("B"), star("*z");
  s.SetStepName("s-0");
  s.EnableSymbol(&a);
  s.EnableSymbol(&upper);
  s.EnableSymbol(&star);
  s.SetStepName("s-1");
  s.SetMode(2);
  s.SetStepName("s-1");
  s.Bind(&a, 7);
  s.SetStepName("s-0");
  s.Bind(&a, 2.5);
  s.SetMode(1);
  s.SetStepName("s-1");
  s.Bind(&a, driverbottom::New<runtimetest::Thing>("found"));
  s.Bind(&upper, Value(driverbottom::ValueList{Value(1.0), Value("t")}));
  s.SetMode(2);
  EXPECT_EQ(Exported(),
            "Step s-0:\n"
            "\t*z:\n"
            "\tB:\n"
            "\t\t@s-1[1]\n"
            "\t\t\tlist [1 t]\n"
            "\ta:\n"
            "\t\t@s-1[1]\n"
            "\t\t\tThing found\n"
            "\t\t@s-0[2]\n"
            "\t\t\tnumber 2.5\n"
            "\t\t@s-1[2]\n"
            "\t\t\t7\n"
            "Step s-1:\n");
  // Values of modes after the current one are not exported.
  s.SetMode(1);
  EXPECT_EQ(Exported(),
            "Step s-0:\n\t*z:\n\tB:\n\t\t@s-1[1]\n\t\t\tlist [1 t]\n\ta:\n\t\t@s-1[1]\n\t\t\tThing found\nStep s-1:\n");
  // A step recorded again is exported at each occurrence, with its fresh table.
  s.SetMode(0);
  s.SetStepName("s-1");
  EXPECT_EQ(Exported().substr(Exported().find("Step s-1")), "Step s-1:\nStep s-1:\n");
}

TEST_F(ExportTest, ObjIdNames) {
  s.SetStepName("s");
  auto* first = s.NewObjId(web);
  auto* second = s.NewObjId(web);
  Var v("v");
  s.EnableSymbol(&v);
  auto* third = s.NewObjId(nullptr);
  EXPECT_EQ(first->VarName()->Id(), "*s-0");
  EXPECT_EQ(second->VarName()->Id(), "*s-1");
  EXPECT_EQ(third->VarName()->Id(), "*s-3");
  // Each call makes a new token at a copy of the location.
  EXPECT_NE(first->VarName(), first->VarName());
  EXPECT_NE(first->VarName()->Loc(), web);
  EXPECT_EQ(first->VarName()->Loc()->String(), "web.mrvl:3.4");
  EXPECT_EQ(first->ShortDescription(), "ObjId[web.mrvl:3.4 *s-0]");
  EXPECT_EQ(third->ShortDescription(), "ObjId[<no loc> *s-3]");
  EXPECT_EQ(first->Loc(), web);
}

TEST_F(ExportTest, ObjIdIsAVariableOfItsStep) {
  s.SetStepName("s-0");
  s.SetStepName("s-1");
  auto* id = s.NewObjId(web);
  s.SetMode(1);
  s.Bind(id, "found");
  EXPECT_EQ(s.Get(id), Value("found"));
  s.SetStepName("s-0");
  EXPECT_EQ(StopOf([&] { s.Get(id); }).message, "symbol not found");
  // Identities may be made outside mode 0, at a recorded step.
  s.SetStepName("s-1");
  EXPECT_EQ(s.NewObjId(nullptr)->VarName()->Id(), "*s-1-1");
  EXPECT_EQ(Exported(), "Step s-0:\nStep s-1:\n\t*s-1-0:\n\t\t@s-1[1]\n\t\t\tfound\n\t*s-1-1:\n");
}

TEST_F(ExportTest, PendingObjId) {
  s.SetStepName("s-0");
  Var v("v");
  s.EnableSymbol(&v);
  auto* id = s.PendingObjId(web);
  EXPECT_EQ(StopOf([&] { id->VarName(); }).message, "cannot use VarName before Var is resolved");
  EXPECT_EQ(StopOf([&] { id->ShortDescription(); }).message, "cannot use VarName before Var is resolved");
  EXPECT_EQ(Exported(), "Step s-0:\n\tv:\n");  // nothing filed yet
  s.SetStepName("s-1");
  id->Resolve(s);
  EXPECT_EQ(id->VarName()->Id(), "*s-1-0");
  s.SetStepName("s-2");
  id->Resolve(s);  // no longer pending: unchanged
  EXPECT_EQ(id->VarName()->Id(), "*s-1-0");
  EXPECT_EQ(Exported(), "Step s-0:\n\tv:\nStep s-1:\n\t*s-1-0:\nStep s-2:\n");

  // Resolving needs this system's storage: a different implementation of the contract stops.
  testhelpers::NullStorage elsewhere;
  auto* pending = s.PendingObjId(nullptr);
  EXPECT_EQ(StopOf([&] { pending->Resolve(elsewhere); }).status, 2);
  EXPECT_TRUE(static_cast<runtime::ObjId*>(pending)->Pending());
}

// Left open: identities asked for at a step that was never recorded in mode 0.
TEST_F(ExportTest, ObjIdWithoutStepTable) {
  EXPECT_EQ(StopOf([&] { s.NewObjId(web); }).message, "did not find current step");
  EXPECT_EQ(StopOf([&] { s.PendingObjId(web)->Resolve(s); }).message, "did not find current step");
  Var v("v");
  EXPECT_EQ(StopOf([&] { s.EnableSymbol(&v); }).message, "did not find current step");
}

TEST_F(ExportTest, ObjIdDump) {
  s.SetStepName("web-1");
  auto* id = s.NewObjId(web);
  utils::StringWriter out;
  id->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text, "ObjId {\n\t_where_: web.mrvl:3.4\n\tstep: web-1\n\tmode: 0\n}\n");
  // An identity bound as a value is exported through its own dump.
  Var v("v");
  s.EnableSymbol(&v);
  s.SetMode(1);
  s.Bind(&v, id);
  EXPECT_EQ(Exported(),
            "Step web-1:\n\t*web-1-0:\n\tv:\n\t\t@web-1[1]\n\t\t\tObjId {\n\t\t\t\t_where_: web.mrvl:3.4\n"
            "\t\t\t\tstep: web-1\n\t\t\t\tmode: 0\n\t\t\t}\n");
}

}  // namespace
