// The verb "target" and the target it makes: a named group of actions that is resolved once
// and then driven through every deployment phase, one step per action.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "ostrel/corebottom/core.h"

namespace vars {
class DoAssign;
}

namespace target {

using corebottom::Tools;

// Registered as ("top-level", "target").
class CoreTargetHandler : public driverbottom::VerbCommand {
 public:
  explicit CoreTargetHandler(Tools* tools) : tools_(tools) {}
  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override;

 private:
  Tools* tools_;
};

driverbottom::VerbCommand* MakeCoreTargetVerb(Tools* tools);

class CoreTarget : public virtual driverbottom::TopLevelForm,
                   public virtual driverbottom::AttachResult,
                   public virtual corebottom::Target,
                   public virtual corebottom::ValuePresenter {
 public:
  CoreTarget(Tools* tools, const driverbottom::Location* loc, std::string name, driverbottom::Scope* scope)
      : tools_(tools), loc_(loc), name_(std::move(name)), scope_(scope) {}

  // AttachResult
  driverbottom::Error Attach(driverbottom::Object* item) override;
  driverbottom::Object* MakeAssign(driverbottom::Holder* holder, driverbottom::Identifier* assignTo,
                                   driverbottom::Object* action) override;

  // TopLevelForm
  driverbottom::SymbolName Name() override { return name_; }
  driverbottom::Scope* Scope() override { return scope_; }
  const driverbottom::Location* Loc() override { return loc_; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

  // Target
  void DetermineInitialState() override;
  void DetermineDesiredState() override;
  void UpdateReality() override;
  void TearDown() override;
  std::string String() const override { return name_; }

  // ValuePresenter: values presented to the target itself are dropped.
  void NotFound() override {}
  void Present(const driverbottom::Value&) override {}
  void WantDestruction(const driverbottom::Location* location) override;

  // The actions in the order attached (a list made for the caller).
  std::vector<corebottom::Action*> Actions() const;

 private:
  // One action and what it offers the phases, asked once when it is attached: the classes of
  // an object never change, so every phase answers from here instead of asking again. Kept
  // for every action of the target, so it is four words.
  class Offers {
   public:
    explicit Offers(corebottom::Action* action) : action_(action) {}

    corebottom::Action* Action() const { return action_; }
    // Each of these is the one before it, so the most derived one is kept.
    corebottom::Findable* Findable() const;
    corebottom::ModelBuilder* Builder() const;
    corebottom::RealityShifter* Shifter() const { return level_ == kShifter ? as_.shifter : nullptr; }
    void SetMostDerived(corebottom::Findable* findable, corebottom::ModelBuilder* builder,
                        corebottom::RealityShifter* shifter);

    corebottom::CoinProvider* presents = nullptr;  // whose identity the presenter binds (see presenter)

   private:
    enum Level : uint8_t { kNone, kFindable, kBuilder, kShifter };
    corebottom::Action* action_;
    union {
      corebottom::Findable* findable;
      corebottom::ModelBuilder* builder;
      corebottom::RealityShifter* shifter;
    } as_{};
    Level level_ = kNone;

   public:
    // Beside level_, so that the two bytes share the last word.
    bool memoryBuilder = false;
  };
  static_assert(sizeof(Offers) == 4 * sizeof(void*), "one per action of a target");
  Offers offersOf(corebottom::Action* action);

  // Names the current step after this target and the action's index.
  void stepTo(size_t index);
  corebottom::ValuePresenter* presenter(size_t index);

  Tools* tools_;
  const driverbottom::Location* loc_;
  std::string name_;
  driverbottom::Scope* scope_;
  std::deque<Offers> actions_;  // in the order attached; grown in chunks, never copied as it grows

  bool haveDestroy_ = false;
};

}  // namespace target
