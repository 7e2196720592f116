// find: looks up an existing resource of a kind registered under "blank" without managing it.
#pragma once

#include <string>

#include "basic/resource.h"

namespace basic {

// Holds one find line. The base class gathers the name and properties, and Resolve then fills the
// three pointers below; they stay null before that, and also when the class turns out not to be a
// Blank.
class FindAction : public ResourceAction, public corebottom::Findable, public corebottom::CoinProvider {
 public:
  FindAction(corebottom::Tools* tools, driverbottom::Scope* scope, const driverbottom::Location* loc,
             driverbottom::Identifier* what, driverbottom::StringI* named)
      : ResourceAction(tools, scope, loc, what, named) {}

  driverbottom::Interpreter* AddAdverb(driverbottom::Adverb* adverb, const driverbottom::Tokens& tokens) override;
  void Completed() override;

  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  // Answers the identity that Resolve obtained from storage, without asking the coin; null until
  // then.
  corebottom::CoinId* CoinId() override { return coinId; }
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override;

  const driverbottom::Location* Loc() override { return loc; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  corebottom::Blank* resolved = nullptr;
  corebottom::CoinId* coinId = nullptr;
  // Made once in Resolve and run by DetermineInitialState, so the kind's Find is not repeated when
  // the mode starts.
  corebottom::FindCoin* coin = nullptr;
};

using FindCommandHandler = ResourceCommandHandler<FindAction>;

// Hands what the kind found on to the line's presenter; a miss is only logged.
class findPres : public corebottom::ValuePresenter {
 public:
  // Here parent is the presenter given to the action's DetermineInitialState. A null named is
  // accepted, and a miss then logs an empty name.
  findPres(corebottom::Tools* tools, driverbottom::StringI* named, corebottom::ValuePresenter* parent)
      : tools(tools), named(named), parent(parent) {}
  void NotFound() override;
  void Present(const driverbottom::Value& value) override;
  void WantDestruction(const driverbottom::Location* location) override;

 private:
  [[maybe_unused]] corebottom::Tools* tools;
  driverbottom::StringI* named;
  corebottom::ValuePresenter* parent;
};

}  // namespace basic
