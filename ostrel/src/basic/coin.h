// coin: makes a value in memory with a kind registered under "blank" as a MemoryCoin.
#pragma once

#include <string>

#include "basic/resource.h"

namespace basic {

// One coin line, built by the command handler. Resolve must run before Create, because it is what
// fills the two pointers below.
class MemoryCoinAction : public ResourceAction, public corebottom::MemoryBuilder {
 public:
  MemoryCoinAction(corebottom::Tools* tools, driverbottom::Scope* scope, const driverbottom::Location* loc,
                   driverbottom::Identifier* what, driverbottom::StringI* named)
      : ResourceAction(tools, scope, loc, what, named) {}

  driverbottom::Interpreter* AddAdverb(driverbottom::Adverb* adverb, const driverbottom::Tokens& tokens) override;
  void Completed() override;

  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  void Create(corebottom::ValuePresenter* presenter) override;

  const driverbottom::Location* Loc() override { return loc; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  // Null until Resolve finds a MemoryCoin; DumpTo reads it to choose between the resolved and
  // not-resolved forms.
  corebottom::MemoryCoin* resolved = nullptr;
  // What the kind's Mint answered. While it is null, Create returns without touching the
  // presenter.
  corebottom::MemoryCoinCreator* coin = nullptr;
};

using MemoryCoinCommandHandler = ResourceCommandHandler<MemoryCoinAction>;

}  // namespace basic
