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
  // for every action of the target, so it is three words: the level of the most derived
  // offer and whether the action is a memory builder sit in the low bits of the action's
  // address, which its alignment leaves free.
  class Offers {
   public:
    Offers(corebottom::Action* action, corebottom::Findable* findable, corebottom::ModelBuilder* builder,
           corebottom::RealityShifter* shifter, bool memoryBuilder, corebottom::CoinProvider* presents);

    corebottom::Action* Action() const { return reinterpret_cast<corebottom::Action*>(tagged_ & ~kTags); }
    // Each of these is the one before it, so the most derived one is kept.
    corebottom::Findable* Findable() const;
    corebottom::ModelBuilder* Builder() const;
    corebottom::RealityShifter* Shifter() const { return level() == kShifter ? as_.shifter : nullptr; }
    bool MemoryBuilder() const { return (tagged_ & kMemoryBuilder) != 0; }
    // Whose identity the presenter binds (see presenter), or null.
    corebottom::CoinProvider* Presents() const { return presents_; }

   private:
    enum Level : uintptr_t { kNone, kFindable, kBuilder, kShifter };
    static constexpr uintptr_t kLevel = 3;
    static constexpr uintptr_t kMemoryBuilder = 4;
    static constexpr uintptr_t kTags = kLevel | kMemoryBuilder;
    static_assert(alignof(corebottom::Action) > kTags, "the tags take the low bits of an action's address");
    Level level() const { return static_cast<Level>(tagged_ & kLevel); }

    uintptr_t tagged_;  // the action's address | its level | kMemoryBuilder
    union {
      corebottom::Findable* findable;
      corebottom::ModelBuilder* builder;
      corebottom::RealityShifter* shifter;
    } as_{};
    corebottom::CoinProvider* presents_;
  };
  static_assert(sizeof(Offers) == 3 * sizeof(void*), "one per action of a target");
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

// Whether action takes part in a rollback: an ensure (possibly assigned to a variable) whose
// ensurable switches back (corebottom::RollsBack). With --rollback only these run and are planned.
bool InRollback(corebottom::Action* action);

}  // namespace target
