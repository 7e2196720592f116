/*
 * Checks the attacher, the assignment wrapper and the identity presenter against fakes that write
 * their calls to one journal owned by a World. Each test builds its own World, drives the object
 * and compares what Take returns with the exact list of expected entries, so both the order of
 * calls and the absence of extra ones are tested. Take also empties the journal, which lets one
 * test check several phases in turn.
 */
#include "vars/vars.h"

#include <gtest/gtest.h>

#include "morvel/testhelpers/stopcatcher.h"
#include "vars/fakes.h"

namespace {

using driverbottom::New;
using fakes::Journal;

// A minimal form whose name is its only real data. Scope and location are null, so a test of code
// that reads either needs a fuller form.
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

using testhelpers::StopMessage;

TEST(TopLevelAttacher, RecordsEveryFormAndRefusesADuplicateName) {
  fakes::World w;
  auto* attacher = vars::NewMakeTopLevelAttacher(w.tools)->Create(w.repo->TopScope());
  auto* first = New<Form>("web");
  auto* second = New<Form>("web");
  // An empty Error converts to false, so this expects success.
  EXPECT_FALSE(attacher->Attach(first));
  EXPECT_EQ(attacher->Attach(second).Text(), "duplicate target web");
  EXPECT_EQ(w.repo->forms, (std::vector<driverbottom::TopLevelForm*>{first, second}));
  // The refused duplicate is in the repository list, but the scope still maps the name to the
  // first form.
  EXPECT_EQ(w.repo->top.defs["web"], first);

  auto error = attacher->Attach(New<fakes::Thing>("x"));
  EXPECT_EQ(error.Text(), "cannot attach fakes.Thing to top level; not a TLF");
  EXPECT_EQ(w.repo->forms.size(), 2u);
}

// Pairs what the wrapped action answers with what the wrapper must answer, and whether the
// variable gets defined.
struct ResolveCase {
  driverbottom::BindingRequirement wrapped;
  driverbottom::BindingRequirement answer;
  bool enabled;
};

TEST(DoAssign, ResolveDefinesTheVariableAndConsumesTheValue) {
  // Both value-producing answers turn into NO_VALUE because the variable takes the value; an error
  // comes back unchanged and defines nothing.
  for (auto c : {ResolveCase{driverbottom::MAY_BE_BOUND, driverbottom::NO_VALUE, true},
                 ResolveCase{driverbottom::MUST_BE_BOUND, driverbottom::NO_VALUE, true},
                 ResolveCase{driverbottom::ERROR_OCCURRED, driverbottom::ERROR_OCCURRED, false}}) {
    fakes::World w;
    fakes::Resolver r;
    auto* assign = vars::MakeDoAssign(w.tools, New<fakes::Holder>("x"), New<fakes::Ident>("x"),
                                      New<fakes::FindableAction>(&w, "a", c.wrapped));
    EXPECT_EQ(assign->Resolve(r), c.answer);
    Journal expected{"a.Resolve"};
    if (c.enabled) expected.push_back("EnableSymbol x");
    EXPECT_EQ(w.Take(), expected) << c.wrapped;
  }
}

TEST(DoAssign, ResolveOfSomethingWithoutResolveDefinesNothing) {
  fakes::World w;
  fakes::Resolver r;
  // NO_VALUE is acceptable here because the object takes no part in resolving; an action that
  // resolves to NO_VALUE stops the program, as the next test shows.
  auto* assign = vars::MakeDoAssign(w.tools, New<fakes::Holder>("x"), New<fakes::Ident>("x"), New<fakes::Thing>("t"));
  EXPECT_EQ(assign->Resolve(r), driverbottom::NO_VALUE);
  EXPECT_TRUE(w.Take().empty());
}

TEST(DoAssign, StopsOnAnActionWithoutValueOrDescription) {
  fakes::World w;
  fakes::Resolver r;
  auto* assign = vars::MakeDoAssign(w.tools, New<fakes::Holder>("x"), New<fakes::Ident>("x"),
                                    New<fakes::ShifterAction>(&w, "show", driverbottom::NO_VALUE));
  EXPECT_EQ(StopMessage([&] { assign->Resolve(r); }), "assignTo specified but expr does not produce a value");

  std::vector<std::string> logged;
  // The stop message is only "not a describable"; the offending type's name goes to the log, so
  // the log is captured as well.
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged.emplace_back(line); });
  EXPECT_EQ(StopMessage(
                [&] { vars::MakeDoAssign(w.tools, nullptr, New<fakes::Ident>("x"), New<fakes::Storage>(&w.journal)); }),
            "not a describable");
  // Restored before the ASSERT, which can return early and would leave the log callback holding a
  // reference to a dead local.
  utils::SetLogOutput(previous);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("is not a describable: fakes.Storage"), std::string::npos);
}

TEST(DoAssign, BindsTheVariableFirstThenPassesOnToThePresenterOfThePhase) {
  fakes::World w;
  auto* holder = New<fakes::Holder>("x");
  auto* action = New<fakes::WithCoin<fakes::ShifterAction>>(&w, "a");
  auto* assign = vars::MakeDoAssign(w.tools, holder, New<fakes::Ident>("x"), action);
  auto* first = New<fakes::Presenter>(&w.journal, "first");
  auto* second = New<fakes::Presenter>(&w.journal, "second");

  // The mode shows up as the suffix of the presented value, so a@1 and a@2 tell the two phases
  // apart.
  w.storage->mode = 1;
  // The value travels from the action to the variable, then through the coin presenter to first,
  // and is bound to the identity *a last.
  assign->DetermineInitialState(vars::NewCoinPresenter(w.tools, action->CoinId(), first));
  EXPECT_EQ(w.Take(), (Journal{"a.DetermineInitialState", "Bind x a@1", "first.Present a@1", "IgnoreDuplicate a@1",
                               "Bind *a a@1"}));

  // The presenter of the new phase replaces the old one.
  w.storage->mode = 2;
  // No coin presenter is wrapped around second, so this phase binds x but not *a.
  assign->DetermineDesiredState(second);
  EXPECT_EQ(w.Take(), (Journal{"a.DetermineDesiredState", "Bind x a@2", "second.Present a@2"}));
}

TEST(DoAssign, PassesEachPhaseOnOnlyToWhatTheActionOffers) {
  fakes::World w;
  auto* p = New<fakes::Presenter>(&w.journal, "p");
  auto wrap = [&](corebottom::Action* a) {
    return vars::MakeDoAssign(w.tools, New<fakes::Holder>("x"), New<fakes::Ident>("x"), a);
  };

  // Both phases are called, yet a single creation and presentation is expected, so only one of
  // them may reach a memory action.
  auto* memory = wrap(New<fakes::MemoryAction>(&w, "m"));
  memory->DetermineInitialState(p);
  memory->DetermineDesiredState(p);
  EXPECT_EQ(w.Take(), (Journal{"m.Create", "Bind x m@0", "p.Present m@0"}));

  // A findable action offers none of these later phases: the calls must do nothing, and
  // ShouldDestroy falls back to false.
  auto* findable = wrap(New<fakes::FindableAction>(&w, "f"));
  findable->DetermineDesiredState(p);
  findable->UpdateReality();
  findable->TearDown();
  EXPECT_FALSE(findable->ShouldDestroy());
  EXPECT_TRUE(w.Take().empty());

  auto* shifter = New<fakes::ShifterAction>(&w, "s");
  // Set to true so that the answer differs from the fallback and must come from the shifter
  // itself.
  shifter->wantDestroy = true;
  auto* assigned = wrap(shifter);
  EXPECT_TRUE(assigned->ShouldDestroy());
  assigned->UpdateReality();
  assigned->TearDown();
  EXPECT_EQ(w.Take(), (Journal{"s.UpdateReality", "s.TearDown"}));
}

TEST(DoAssign, NotFoundBindsNothingAndDestructionRequestsReachThePresenter) {
  fakes::World w;
  auto* p = New<fakes::Presenter>(&w.journal, "p");
  auto* action = New<fakes::FindableAction>(&w, "a");
  action->notFound = true;
  action->wantDestroy = true;
  auto* assign = vars::MakeDoAssign(w.tools, New<fakes::Holder>("x"), New<fakes::Ident>("x"), action);
  assign->DetermineInitialState(p);
  // With no Bind and no p.NotFound entry expected, the missing object stays silent here, unlike in
  // CoinPresenter, which passes NotFound on.
  EXPECT_EQ(w.Take(), (Journal{"a.DetermineInitialState", "p.WantDestruction"}));
}

TEST(DoAssign, WithoutHolderPresentsNothing) {
  fakes::World w;
  auto* p = New<fakes::Presenter>(&w.journal, "p");
  // Without a holder the action still runs, but its value is neither bound nor passed to p.
  auto* assign = vars::MakeDoAssign(w.tools, nullptr, New<fakes::Ident>("x"), New<fakes::FindableAction>(&w, "a"));
  assign->DetermineInitialState(p);
  EXPECT_EQ(w.Take(), (Journal{"a.DetermineInitialState"}));
}

TEST(DoAssign, DescribesItself) {
  fakes::World w;
  auto* name = New<fakes::Ident>("x", 12);
  auto* assign = vars::MakeDoAssign(w.tools, nullptr, name, New<fakes::FindableAction>(&w, "a"));
  EXPECT_EQ(assign->ShortDescription(), "DoAssign[x<-Probe[a]]");
  // The wrapper reports the location of the variable's identifier, compared here as the same
  // pointer.
  EXPECT_EQ(assign->Loc(), name->Loc());
  EXPECT_EQ(assign->Nested()->ShortDescription(), "Probe[a]");
  fakes::Writer out;
  assign->DumpTo(out);
  EXPECT_EQ(out.out, "AssignTo {\nassignTo: x\nprobe a\n}\n");
}

TEST(CoinPresenter, PassesOnFirstThenBindsTheIdentity) {
  fakes::World w;
  auto* coin = New<fakes::Holder>("*c");
  auto* next = New<fakes::Presenter>(&w.journal, "next");
  auto* p = vars::NewCoinPresenter(w.storage, coin, next);
  // The order is the reverse of DoAssign's: the next presenter sees the value before it is bound.
  // The duplicate mark must be cleared before the Bind.
  p->Present(3.5);
  p->NotFound();
  p->WantDestruction(nullptr);
  EXPECT_EQ(w.Take(), (Journal{"next.Present 3.5", "IgnoreDuplicate 3.5", "Bind *c 3.5", "next.NotFound",
                               "next.WantDestruction"}));

  // Both parts are optional: a null identity skips the clearing and the binding, and a null
  // presenter skips the passing on.
  auto* bare = vars::NewCoinPresenter(w.storage, nullptr, nullptr);
  bare->Present("x");
  bare->NotFound();
  bare->WantDestruction(nullptr);
  EXPECT_TRUE(w.Take().empty());
}

}  // namespace
