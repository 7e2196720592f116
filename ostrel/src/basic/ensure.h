// ensure: makes a resource of a kind registered under "blank" exist in the state the script
// describes, or tears it down.
#pragma once

#include <string>

#include "basic/resource.h"
#include "ostrel/corebottom/plan.h"

namespace basic {

// The teardown strategy written after "@teardown"; its meaning is the kind's.
class MyTearDown : public corebottom::TearDown {
 public:
  explicit MyTearDown(std::string mode) : mode(std::move(mode)) {}
  std::string Mode() override { return mode; }

 private:
  std::string mode;
};

class EnsureAction : public ResourceAction,
                     public corebottom::RealityShifter,
                     public corebottom::CoinProvider,
                     public corebottom::PlannedAction,
                     public corebottom::TakesPartInRollback {
 public:
  EnsureAction(corebottom::Tools* tools, driverbottom::Scope* scope, const driverbottom::Location* loc,
               driverbottom::Identifier* what, driverbottom::StringI* named)
      : ResourceAction(tools, scope, loc, what, named) {}

  // Property lines and adverbs.
  driverbottom::Interpreter* AddAdverb(driverbottom::Adverb* adverb, const driverbottom::Tokens& tokens) override;
  void Completed() override;

  // Phases.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  corebottom::CoinId* CoinId() override;
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override;
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override;
  bool ShouldDestroy() override { return markDestroy != nullptr; }
  bool InRollback() override { return driverbottom::Cast<corebottom::RollsBack>(ens) != nullptr; }
  void UpdateReality() override;
  void TearDown() override;
  // What the kind's call would do: its own description if it gives one.
  std::vector<corebottom::PlanEntry> Plan(const corebottom::PlanQuestion& question) override;

  // Descriptions.
  const driverbottom::Location* Loc() override { return loc; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  driverbottom::Interpreter* addTearDown(driverbottom::Adverb* adverb, const driverbottom::Tokens& tokens);

  corebottom::Blank* resolved = nullptr;
  corebottom::TearDown* teardown = nullptr;
  driverbottom::Adverb* markDestroy = nullptr;
  corebottom::Ensurable* ens = nullptr;
};

using EnsureCommandHandler = ResourceCommandHandler<EnsureAction>;

}  // namespace basic
