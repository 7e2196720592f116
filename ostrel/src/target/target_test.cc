/*
 * Checks a target's attachment, resolution and phases by comparing a journal of calls with the
 * exact sequence expected. Fake actions, storage and reporter write to one shared journal, so the
 * order between steps, calls, bindings and reports is tested too. Each test attaches actions, sets
 * the storage mode by hand, runs a phase and takes the journal; taking it also empties it, which
 * keeps the entries of a setup phase out of the next comparison.
 */
#include "target/target.h"

#include <gtest/gtest.h>

#include "morvel/testhelpers/stopcatcher.h"
#include "vars/fakes.h"
#include "vars/vars.h"

namespace {

using driverbottom::New;
using fakes::Journal;

struct Fixture {
  fakes::World w;
  // The target sits at offset 3 while the actions' reports appear at 7, so a report in the journal
  // shows whose location was used.
  target::CoreTarget* web =
      New<target::CoreTarget>(w.tools, New<errorsink::Location>(errorsink::Location{nullptr, 3}), "web", nullptr);
  fakes::Resolver resolver;

  template <class A>
  A* add(const std::string& name, driverbottom::BindingRequirement answer = driverbottom::MAY_BE_BOUND) {
    auto* a = New<A>(&w, name, answer);
    // An Error tests true when it is set, so this expects the attachment to succeed.
    EXPECT_FALSE(web->Attach(a));
    return a;
  }
  // Attaches the assignment but returns the action inside it, so that a test can work with the
  // inner fake directly.
  template <class A>
  A* addAssigned(const std::string& var, const std::string& name) {
    auto* a = New<A>(&w, name);
    auto* wrapped = web->MakeAssign(New<fakes::Holder>(var), New<fakes::Ident>(var), a);
    EXPECT_FALSE(web->Attach(wrapped));
    return a;
  }
  // The target's phases do not set the mode themselves, so a test has to call this before each
  // phase whose bindings depend on it.
  void mode(int m) { w.storage->mode = m; }
};

using testhelpers::StopMessage;

TEST(CoreTarget, AcceptsOnlyActions) {
  Fixture f;
  EXPECT_EQ(f.web->Attach(New<fakes::Thing>("t")).Text(), "not an Action: fakes.Thing");
  // The refused object must leave no entry behind, or later phases would count a step for it.
  EXPECT_TRUE(f.web->Actions().empty());
  auto* wrapped = f.web->MakeAssign(nullptr, New<fakes::Ident>("x"), New<fakes::PlainAction>(&f.w, "a"));
  EXPECT_NE(dynamic_cast<vars::DoAssign*>(wrapped), nullptr);
}

TEST(CoreTarget, ResolvesEachActionInItsOwnStep) {
  Fixture f;
  EXPECT_EQ(f.web->Resolve(f.resolver), driverbottom::NO_VALUE);  // no actions
  f.add<fakes::PlainAction>("a", driverbottom::NO_VALUE);
  f.addAssigned<fakes::FindableAction>("x", "b");
  EXPECT_EQ(f.web->Resolve(f.resolver), driverbottom::NO_VALUE);
  // The symbol is enabled after the wrapped action has resolved, within the same step.
  EXPECT_EQ(f.w.Take(), (Journal{"Step web-0", "a.Resolve", "Step web-1", "b.Resolve", "EnableSymbol x"}));
}

// Both failing answers end resolution at step 1, so "c" never appears. They differ in the report:
// the target adds one for MUST_BE_BOUND and passes ERROR_OCCURRED on without one.
TEST(CoreTarget, ResolutionStopsAtTheFirstFailingAction) {
  for (auto answer : {driverbottom::MUST_BE_BOUND, driverbottom::ERROR_OCCURRED}) {
    Fixture f;
    f.add<fakes::PlainAction>("a", driverbottom::NO_VALUE);
    f.add<fakes::FindableAction>("b", answer);
    f.add<fakes::PlainAction>("c", driverbottom::NO_VALUE);
    EXPECT_EQ(f.web->Resolve(f.resolver), driverbottom::ERROR_OCCURRED);
    Journal expected{"Step web-0", "a.Resolve", "Step web-1", "b.Resolve"};
    if (answer == driverbottom::MUST_BE_BOUND)
      expected.push_back("Report@7 a value expression must be bound to a variable");
    EXPECT_EQ(f.w.Take(), expected);
  }
}

// Every phase calls into each action what it offers, in order, each in its own step; the
// presenter is a CoinPresenter for actions with an identity and the target otherwise.
TEST(CoreTarget, DrivesEveryPhaseOverWhatTheActionsOffer) {
  // The five actions take steps 0 to 4 and cover no offer, each level of offer, and an assigned
  // builder with an identity.
  Fixture f;
  f.add<fakes::PlainAction>("plain");
  f.add<fakes::FindableAction>("find");
  f.add<fakes::BuilderAction>("build");
  f.add<fakes::WithCoin<fakes::ShifterAction>>("shift");
  f.addAssigned<fakes::WithCoin<fakes::BuilderAction>>("v", "assigned");

  f.mode(1);
  f.web->DetermineInitialState();
  // The plain action gets a step but no call. The assigned action binds both its variable and its
  // own coin, while the shifter binds just its coin.
  EXPECT_EQ(f.w.Take(),
            (Journal{"Step web-0", "Step web-1", "find.DetermineInitialState", "Step web-2",
                     "build.DetermineInitialState", "Step web-3", "shift.DetermineInitialState",
                     "IgnoreDuplicate shift@1", "Bind *shift shift@1", "Step web-4", "assigned.DetermineInitialState",
                     "Bind v assigned@1", "IgnoreDuplicate assigned@1", "Bind *assigned assigned@1"}));

  f.mode(2);
  f.web->DetermineDesiredState();
  // The findable drops out here because it has no desired state to determine; its step is still
  // named.
  EXPECT_EQ(f.w.Take(), (Journal{"Step web-0", "Step web-1", "Step web-2", "build.DetermineDesiredState", "Step web-3",
                                 "shift.DetermineDesiredState", "IgnoreDuplicate shift@2", "Bind *shift shift@2",
                                 "Step web-4", "assigned.DetermineDesiredState", "Bind v assigned@2",
                                 "IgnoreDuplicate assigned@2", "Bind *assigned assigned@2"}));

  std::vector<std::string> logged;
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged.emplace_back(line); });
  f.mode(3);
  f.web->UpdateReality();
  // The output function captures a local by reference, so it must be replaced before the test
  // ends.
  utils::SetLogOutput(previous);
  EXPECT_EQ(f.w.Take(),
            (Journal{"Step web-0", "Step web-1", "Step web-2", "Step web-3", "shift.UpdateReality", "Step web-4"}));
  // Just the plain action is logged, as it is neither a shifter nor a findable.
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("not a RealityShifter or Findable but fakes.PlainAction"), std::string::npos);

  f.mode(4);
  f.web->TearDown();
  // Steps run from 4 down to 0, and the shifter alone has something to tear down.
  EXPECT_EQ(f.w.Take(),
            (Journal{"Step web-4", "Step web-3", "shift.TearDown", "Step web-2", "Step web-1", "Step web-0"}));
}

TEST(CoreTarget, UpdateRealityFindsAgainWhatModeOneDidNotFind) {
  Fixture f;
  auto* missing = f.add<fakes::WithCoin<fakes::FindableAction>>("missing");
  // Leaves mode 1 without a coin for this action, which is the condition for a second lookup in
  // the update phase.
  missing->notFound = true;
  f.add<fakes::WithCoin<fakes::FindableAction>>("there");
  f.mode(1);
  f.web->DetermineInitialState();
  f.w.Take();
  f.mode(3);
  f.web->UpdateReality();
  // The action found in mode 1 gets its step and no second lookup.
  EXPECT_EQ(f.w.Take(), (Journal{"Step web-0", "missing.DetermineInitialState", "Step web-1"}));
}

TEST(CoreTarget, DestructionRequestsWithoutTheFlagAreReported) {
  Fixture f;
  f.add<fakes::ShifterAction>("a")->wantDestroy = true;
  f.mode(1);
  f.web->DetermineInitialState();
  // The request is made while the initial state is determined, and it is reported at the location
  // the action passes along.
  EXPECT_EQ(f.w.Take(), (Journal{"Step web-0", "a.DetermineInitialState",
                                 "Report@7 @destroy specified in active target without the --destroy flag"}));
}

// One marked action is enough for the desired-state phase to proceed; the unmarked one is then
// updated as usual.
TEST(CoreTarget, WithTheFlagOnlyMarkedActionsAreTornDown) {
  Fixture f;
  f.w.options->Destroy = true;
  f.add<fakes::ShifterAction>("marked")->wantDestroy = true;
  f.add<fakes::ShifterAction>("kept");
  f.mode(1);
  f.web->DetermineInitialState();
  f.mode(2);
  f.web->DetermineDesiredState();
  f.w.Take();
  f.mode(3);
  f.web->UpdateReality();
  EXPECT_EQ(f.w.Take(), (Journal{"Step web-0", "marked.TearDown", "Step web-1", "kept.UpdateReality"}));
  EXPECT_FALSE(f.w.reporter->HasErrors());
}

TEST(CoreTarget, WithTheFlagAndNoRequestModeTwoDoesNothing) {
  Fixture f;
  f.w.options->Destroy = true;
  f.add<fakes::ShifterAction>("a");
  f.mode(1);
  f.web->DetermineInitialState();
  f.w.Take();
  f.mode(2);
  f.web->DetermineDesiredState();
  // No step appears, which shows that the phase returns before its loop. The report uses the
  // target's own location.
  EXPECT_EQ(f.w.Take(),
            (Journal{"Report@3 no @destroy elements specified in active target (but --destroy flag specified)"}));
}

TEST(CoreTarget, AnUnassignedMemoryBuilderStopsModeTwo) {
  Fixture f;
  f.add<fakes::MemoryAction>("m");
  f.mode(2);
  // The phase ends in utils::Stop rather than a report, so the message is caught instead of being
  // read from the journal.
  EXPECT_EQ(StopMessage([&] { f.web->DetermineDesiredState(); }), "should have a var attached");
}

TEST(CoreTarget, DescribesItself) {
  Fixture f;
  f.add<fakes::PlainAction>("a");
  f.add<fakes::PlainAction>("b");
  EXPECT_EQ(f.web->ShortDescription(), "Target[web]");
  EXPECT_EQ(f.web->String(), "web");
  EXPECT_EQ(f.web->Name(), "web");
  fakes::Writer out;
  f.web->DumpTo(out);
  // The actions are dumped inside the list in the order attached.
  EXPECT_EQ(out.out, "target web {\nactions: [\nprobe a\nprobe b\n]\n}\n");
}

}  // namespace
