/*
 * Checks the order of a run by comparing the journal that the fakes write to. The fake driver and
 * targets share one World, the storer writes to that World's journal, and Take hands over the
 * lines gathered so far, so two calls to Deploy can be checked apart. Phases builds the twelve
 * lines expected for one target, and the tests use all of them or a leading part.
 */
#include "morvel/deploy.h"

#include <gtest/gtest.h>

#include "morvel/testhelpers/stopcatcher.h"
#include "vars/fakes.h"

namespace {

using driverbottom::New;
using fakes::Journal;

// A top-level form that is not a target.
class Form : public driverbottom::TopLevelForm {
 public:
  explicit Form(std::string name) : name_(std::move(name)) {}
  std::string Name() override { return name_; }
  driverbottom::Scope* Scope() override { return nullptr; }
  const driverbottom::Location* Loc() override { return nullptr; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::NO_VALUE; }
  std::string ShortDescription() override { return name_; }
  void DumpTo(driverbottom::IndentWriter&) override {}

 private:
  std::string name_;
};

// w comes first because members are initialised in order of declaration and the ones after it are
// built from its address or its tools. The target "bad" is the one that reports an error, in its
// initial-state phase.
struct Fixture {
  fakes::World w;
  fakes::Driver* driver = New<fakes::Driver>(&w);
  fakes::Storer* storer = New<fakes::Storer>(&w.journal);
  morvel::MorvelImpl* run = morvel::NewMorvel(driver, w.tools);

  Fixture() {
    w.registry->drivers["testhelpers.TestStorer"] = storer;
    w.repo->forms = {New<fakes::Target>(&w, "web"), New<fakes::Target>(&w, "api"), New<fakes::Target>(&w, "bad", true)};
  }
};

// Each of the three phases gives four lines: set the mode, call the target, get the writer,
// export. last is 3 for an update and 4 for a teardown.
Journal Phases(const std::string& t, int last, const std::string& lastOp) {
  return {"SetMode 1",
          t + ".DetermineInitialState",
          "GetWriter 1",
          "Export mode 1",
          "SetMode 2",
          t + ".DetermineDesiredState",
          "GetWriter 2",
          "Export mode 2",
          "SetMode " + std::to_string(last),
          t + "." + lastOp,
          "GetWriter " + std::to_string(last),
          "Export mode " + std::to_string(last)};
}

TEST(MorvelImpl, ReadsOnceThenDrivesEachTargetThroughThePhases) {
  Fixture f;
  EXPECT_FALSE(f.run->Deploy({"web"}));
  Journal expected{"SetMode 0", "DoStuff", "GetWriter 0", "Export mode 0"};
  for (auto& line : Phases("web", 3, "UpdateReality")) expected.push_back(line);
  EXPECT_EQ(f.w.Take(), expected);

  // The second call has no "SetMode 0" or "DoStuff": the scripts were resolved by the first one.
  EXPECT_FALSE(f.run->Deploy({"api"}));
  EXPECT_EQ(f.w.Take(), Phases("api", 3, "UpdateReality"));
}

TEST(MorvelImpl, TearsDownInModeFour) {
  Fixture f;
  f.w.options->TearDown = true;
  // With both options set the run still takes the teardown branch, since TearDown alone decides
  // it.
  f.w.options->Destroy = true;
  EXPECT_FALSE(f.run->Deploy({"web"}));
  Journal journal = f.w.Take();
  // The first four lines belong to reading the scripts, from "SetMode 0" to "Export mode 0".
  Journal tail(journal.begin() + 4, journal.end());
  EXPECT_EQ(tail, Phases("web", 4, "TearDown"));
}

// A plan stops after the desired state, in update and teardown runs alike: no last phase, no
// export after it; each target's plan is kept for the run. Errors still stop it first.
TEST(MorvelImpl, APlanStopsAfterTheDesiredState) {
  for (bool teardown : {false, true}) {
    Fixture f;
    f.w.options->Plan = true;
    f.w.options->TearDown = teardown;
    EXPECT_FALSE(f.run->Deploy({"web"}));
    EXPECT_FALSE(f.run->Deploy({"api"}));
    Journal journal = f.w.Take();
    Journal tail(journal.begin() + 4, journal.end());
    Journal expected;
    for (std::string t : {"web", "api"}) {
      Journal phases = Phases(t, 3, "UpdateReality");
      // Eight of the twelve lines cover modes 1 and 2; the four left out are the last phase, which
      // a plan must not reach.
      expected.insert(expected.end(), phases.begin(), phases.begin() + 8);
    }
    EXPECT_EQ(tail, expected);
    ASSERT_EQ(f.run->Planned().Targets.size(), 2u);
    EXPECT_EQ(f.run->Planned().Targets[1].Name, "api");
    EXPECT_EQ(f.run->Planned().TearDown, teardown);
  }
  Fixture f;
  // Check takes the same path as Plan, but the error test comes before it, so nothing is added to
  // the plan.
  f.w.options->Check = true;
  EXPECT_EQ(f.run->Deploy({"bad"}).Text(), "errors building model ... NOT UPDATING REALITY");
  EXPECT_TRUE(f.run->Planned().Targets.empty());
}

TEST(MorvelImpl, ReadingErrorsStopBeforeModeOne) {
  Fixture f;
  f.driver->stuff = driverbottom::Error::New("errors during parsing");
  EXPECT_EQ(f.run->Deploy({"web"}).Text(), "errors during parsing");
  // A failed read returns before the first dump, so there is no "GetWriter 0" either.
  EXPECT_EQ(f.w.Take(), (Journal{"SetMode 0", "DoStuff"}));
}

TEST(MorvelImpl, ErrorsSoFarStopBeforeRealityAndCountForLaterTargets) {
  Fixture f;
  EXPECT_EQ(f.run->Deploy({"bad"}).Text(), "errors building model ... NOT UPDATING REALITY");
  Journal journal = f.w.Take();
  Journal tail(journal.begin() + 4, journal.end());
  EXPECT_EQ(tail, (Journal{"SetMode 1", "bad.DetermineInitialState", "Report@0 failed in mode 1", "GetWriter 1",
                           "Export mode 1", "SetMode 2", "bad.DetermineDesiredState", "GetWriter 2", "Export mode 2"}));
  // web has no error of its own; the one reported for bad is still in the reporter and stops this
  // call too.
  EXPECT_EQ(f.run->Deploy({"web"}).Text(), "errors building model ... NOT UPDATING REALITY");
}

TEST(MorvelImpl, EveryMissingTargetIsToldAndTheFirstIsTheError) {
  Fixture f;
  // y can be found at the top level but is not a target, so it is told as missing just as the
  // unknown x is.
  f.w.repo->forms.push_back(New<Form>("y"));
  auto error = f.run->Deploy({"x", "web", "y"});
  ASSERT_NE(error.As<driverbottom::userError>(), nullptr);
  EXPECT_EQ(error.Text(), "there is no target x\n");
  // Although web was found, no "SetMode 1" follows: lookup errors return before any target is
  // touched.
  EXPECT_EQ(f.w.Take(), (Journal{"SetMode 0", "DoStuff", "GetWriter 0", "Export mode 0",
                                 "UserError there is no target x\n", "UserError there is no target y\n"}));
}

TEST(MorvelImpl, ExportsNothingWithoutAStorerAndStopsOnAWrongOne) {
  Fixture f;
  f.w.registry->drivers.clear();
  EXPECT_FALSE(f.run->Deploy({"web"}));
  for (const auto& line : f.w.Take()) EXPECT_EQ(line.find("Export"), std::string::npos) << line;

  Fixture g;
  g.w.registry->drivers["testhelpers.TestStorer"] = New<fakes::Thing>("not a storer");
  testhelpers::StopCatcher catcher;
  try {
    g.run->Deploy({"web"});
    // Reaching this line means Deploy returned normally with a storer of the wrong type.
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.message, "if present, TestStorer must be a TestStorer");
  }
}

}  // namespace
