/*
 * Collects the actions attached to a named target, resolves them, and drives them through the
 * deployment phases. What an action offers is worked out once, on attachment, and each phase skips
 * the actions that lack the offer it needs. Every loop names the current step in the shared
 * storage before calling into an action, so an action's place in the attachment order identifies
 * it in every phase. The initial-state phase has to come before the desired-state phase, because a
 * --destroy run goes on only if a destruction request has arrived by then.
 */
#include "target/target.h"

#include "morvel/utils/log.h"
#include "ostrel/corebottom/record.h"
#include "vars/vars.h"

namespace target {

using driverbottom::BindingRequirement;

driverbottom::Error CoreTarget::Attach(driverbottom::Object* item) {
  auto* action = driverbottom::Cast<corebottom::Action>(item);
  if (action == nullptr) return utils::Errorf("not an Action: %T", {item});
  // The position taken here is the action's step index from now on.
  actions_.push_back(offersOf(action));
  return {};
}

// Only builds the wrapper; it joins the target when it is passed to Attach like any other action.
driverbottom::Object* CoreTarget::MakeAssign(driverbottom::Holder* holder, driverbottom::Identifier* assignTo,
                                             driverbottom::Object* action) {
  return vars::MakeDoAssign(tools_, holder, assignTo, action);
}

std::vector<corebottom::Action*> CoreTarget::Actions() const {
  std::vector<corebottom::Action*> actions;
  actions.reserve(actions_.size());
  for (const Offers& offers : actions_) actions.push_back(offers.Action());
  return actions;
}

CoreTarget::Offers CoreTarget::offersOf(corebottom::Action* action) {
  // An assignment presents what it wraps: the identity bound is the wrapped action's.
  auto* assign = driverbottom::Cast<vars::DoAssign>(action);
  // A reality shifter is a model builder, which is findable: one cast answers all three.
  auto* shifter = driverbottom::Cast<corebottom::RealityShifter>(action);
  corebottom::ModelBuilder* builder = shifter != nullptr ? shifter : driverbottom::Cast<corebottom::ModelBuilder>(action);
  corebottom::Findable* findable = builder != nullptr ? builder : driverbottom::Cast<corebottom::Findable>(action);
  return Offers(action, findable, builder, shifter, driverbottom::Cast<corebottom::MemoryBuilder>(action) != nullptr,
                driverbottom::Cast<corebottom::CoinProvider>(assign == nullptr ? action : assign->Nested()));
}

// Packs the level and the memory builder flag into the address: a builder that is also a memory
// builder gets 2 | 4 = 6 in the low bits. Just the union member named by the level is written, so
// readers must look at the level first.
CoreTarget::Offers::Offers(corebottom::Action* action, corebottom::Findable* findable,
                           corebottom::ModelBuilder* builder, corebottom::RealityShifter* shifter, bool memoryBuilder,
                           corebottom::CoinProvider* presents)
    : tagged_(reinterpret_cast<uintptr_t>(action) | (memoryBuilder ? kMemoryBuilder : 0)), presents_(presents) {
  // The most derived offer is tested first, because a shifter arrives with builder and findable
  // set as well.
  if (shifter != nullptr) {
    as_.shifter = shifter;
    tagged_ |= kShifter;
  } else if (builder != nullptr) {
    as_.builder = builder;
    tagged_ |= kBuilder;
  } else if (findable != nullptr) {
    as_.findable = findable;
    tagged_ |= kFindable;
  }
}

// Reads the member that was written and lets the compiler convert it to the base class; reading
// another union member would skip that pointer adjustment.
corebottom::ModelBuilder* CoreTarget::Offers::Builder() const {
  switch (level()) {
    case kShifter:
      return as_.shifter;
    case kBuilder:
      return as_.builder;
    default:
      return nullptr;
  }
}

corebottom::Findable* CoreTarget::Offers::Findable() const {
  switch (level()) {
    case kShifter:
      return as_.shifter;
    case kBuilder:
      return as_.builder;
    case kFindable:
      return as_.findable;
    default:
      return nullptr;
  }
}

void CoreTarget::stepTo(size_t index) { tools_->Storage()->SetIndexedStepName(name_, static_cast<int64_t>(index)); }

// Stops at the first failing action, so those after it are not resolved. An empty target succeeds.
BindingRequirement CoreTarget::Resolve(driverbottom::Resolver& resolver) {
  for (size_t k = 0; k < actions_.size(); k++) {
    stepTo(k);
    BindingRequirement answer = actions_[k].Action()->Resolve(resolver);
    // A bare action in a target has no variable to receive its value, so this answer becomes a
    // reported error.
    if (answer == driverbottom::MUST_BE_BOUND) {
      tools_->Reporter()->ReportAtf(actions_[k].Action()->Loc(), "a value expression must be bound to a variable");
      return driverbottom::ERROR_OCCURRED;
    }
    if (answer == driverbottom::ERROR_OCCURRED) return driverbottom::ERROR_OCCURRED;
  }
  return driverbottom::NO_VALUE;
}

// Gives an action with an identity a presenter for its coin; the others get the target itself,
// which drops what is presented.
corebottom::ValuePresenter* CoreTarget::presenter(size_t index) {
  if (auto* provider = actions_[index].Presents()) {
    return vars::NewCoinPresenter(tools_->Storage(), provider->CoinId(), this);
  }
  return this;
}

void CoreTarget::DetermineInitialState() {
  for (size_t k = 0; k < actions_.size(); k++) {
    stepTo(k);
    if (auto* findable = actions_[k].Findable()) findable->DetermineInitialState(presenter(k));
  }
}

void CoreTarget::DetermineDesiredState() {
  // Checked before the loop, so nothing is planned when no action has asked for destruction
  // through WantDestruction.
  if (tools_->Options->Destroy && !haveDestroy_) {
    tools_->Reporter()->ReportAtf(loc_,
                                  "no @destroy elements specified in active target (but --destroy flag specified)");
    return;
  }
  for (size_t k = 0; k < actions_.size(); k++) {
    stepTo(k);
    if (auto* builder = actions_[k].Builder()) builder->DetermineDesiredState(presenter(k));
    // Memory builders are reached only through their assignment wrapper.
    if (actions_[k].MemoryBuilder()) utils::Stop("should have a var attached");
  }
}

// Looks through an assignment first, since the wrapped action is the one that can take part. An
// object without the TakesPartInRollback interface counts as not taking part.
bool InRollback(corebottom::Action* action) {
  driverbottom::Object* inner = action;
  if (auto* assign = driverbottom::Cast<vars::DoAssign>(action)) inner = assign->Nested();
  auto* part = driverbottom::Cast<corebottom::TakesPartInRollback>(inner);
  return part != nullptr && part->InRollback();
}

void CoreTarget::UpdateReality() {
  for (size_t k = 0; k < actions_.size(); k++) {
    stepTo(k);
    // Lives until the end of the iteration, so it spans whichever call is made below, and it is
    // also set up for actions that a rollback skips.
    corebottom::RecordedLineScope recorded(name_, k, actions_[k].Action());
    const Offers& offers = actions_[k];
    if (tools_->Options->Rollback && !InRollback(offers.Action())) continue;
    if (auto* shifter = offers.Shifter()) {
      // Both the flag and the action's own wish are needed: a --destroy run still updates the
      // shifters that are not marked.
      if (tools_->Options->Destroy && shifter->ShouldDestroy()) {
        shifter->TearDown();
      } else {
        shifter->UpdateReality();
      }
    } else if (auto* findable = offers.Findable()) {
      // Something made by an earlier action of this phase may now be found.
      auto* provider = driverbottom::Cast<corebottom::CoinProvider>(offers.Action());
      // Asks for the coin as of the initial phase, so an action that was found then is not looked
      // up again.
      if (provider != nullptr && !tools_->Storage()->HasCoin(provider->CoinId(), corebottom::DETERMINE_INITIAL_MODE)) {
        findable->DetermineInitialState(presenter(k));
      }
    } else {
      utils::Logf("not a RealityShifter or Findable but %T", {offers.Action()});
    }
  }
}

void CoreTarget::TearDown() {
  // Runs backwards, so later actions go before the earlier ones they may rest on: three actions
  // give 2, 1, 0, and an empty target never enters the body.
  for (size_t k = actions_.size(); k-- > 0;) {
    stepTo(k);
    corebottom::RecordedLineScope recorded(name_, k, actions_[k].Action());
    if (auto* shifter = actions_[k].Shifter()) shifter->TearDown();
  }
}

void CoreTarget::WantDestruction(const driverbottom::Location* location) {
  if (tools_->Options->Destroy) {
    haveDestroy_ = true;
  } else {
    tools_->Reporter()->ReportAtf(location, "@destroy specified in active target without the --destroy flag");
  }
}

std::string CoreTarget::ShortDescription() { return "Target[" + name_ + "]"; }

void CoreTarget::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("target %s", {name_});
  writer.AttrsWhere(this);
  writer.ListAttr("actions");
  for (const Offers& offers : actions_) offers.Action()->DumpTo(writer);
  writer.EndList();
  writer.EndAttrs();
}

}  // namespace target
