#include "morvel/utils/log.h"
#include "vars/vars.h"

namespace vars {

using driverbottom::BindingRequirement;

DoAssign* MakeDoAssign(Tools* tools, Holder* holder, Identifier* assignTo, driverbottom::Object* action) {
  auto* describable = driverbottom::Cast<Describable>(action);
  if (describable == nullptr) {
    utils::Logf("is not a describable: %T", {action});
    utils::Stop("not a describable");
  }
  return driverbottom::New<DoAssign>(tools, holder, assignTo, describable);
}

const driverbottom::Location* DoAssign::Loc() { return assignTo_->Loc(); }

BindingRequirement DoAssign::Resolve(driverbottom::Resolver& resolver) {
  auto* resolvable = driverbottom::Cast<driverbottom::Resolvable>(action_);
  if (resolvable == nullptr) return driverbottom::NO_VALUE;
  BindingRequirement answer = resolvable->Resolve(resolver);
  if (answer == driverbottom::NO_VALUE) utils::Stop("assignTo specified but expr does not produce a value");
  // A failed action fails the target's resolution, as an unassigned one would; otherwise it
  // would reach the later phases without what resolution should have given it.
  if (answer == driverbottom::ERROR_OCCURRED) return driverbottom::ERROR_OCCURRED;
  tools_->Storage()->EnableSymbol(holder_);
  // The assignment consumes the value, whatever binding the action asked for.
  return driverbottom::NO_VALUE;
}

void DoAssign::DetermineInitialState(ValuePresenter* presenter) {
  andThen_ = presenter;
  if (auto* findable = driverbottom::Cast<corebottom::Findable>(action_)) findable->DetermineInitialState(this);
}

void DoAssign::DetermineDesiredState(ValuePresenter* presenter) {
  andThen_ = presenter;
  if (auto* builder = driverbottom::Cast<corebottom::ModelBuilder>(action_)) {
    builder->DetermineDesiredState(this);
  } else if (auto* memory = driverbottom::Cast<corebottom::MemoryBuilder>(action_)) {
    memory->Create(this);
  }
}

bool DoAssign::ShouldDestroy() {
  auto* shifter = driverbottom::Cast<corebottom::RealityShifter>(action_);
  return shifter != nullptr && shifter->ShouldDestroy();
}

void DoAssign::UpdateReality() {
  if (auto* shifter = driverbottom::Cast<corebottom::RealityShifter>(action_)) shifter->UpdateReality();
}

void DoAssign::TearDown() {
  if (auto* shifter = driverbottom::Cast<corebottom::RealityShifter>(action_)) shifter->TearDown();
}

// Not found: nothing is bound, so the variable keeps what earlier modes gave it.
void DoAssign::NotFound() {}

void DoAssign::Present(const driverbottom::Value& value) {
  if (holder_ == nullptr) return;
  tools_->Storage()->Bind(holder_, value);
  if (andThen_ != nullptr) andThen_->Present(value);
}

// An assigned action asking to be destroyed is handled like an unassigned one: the request
// goes on to the presenter of the current phase, which ends at the target.
void DoAssign::WantDestruction(const driverbottom::Location* location) {
  if (andThen_ != nullptr) andThen_->WantDestruction(location);
}

std::string DoAssign::ShortDescription() {
  return "DoAssign[" + assignTo_->Id() + "<-" + action_->ShortDescription() + "]";
}

void DoAssign::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("AssignTo");
  writer.AttrsWhere(assignTo_);
  writer.TextAttr("assignTo", assignTo_->Id());
  action_->DumpTo(writer);
  writer.EndAttrs();
}

}  // namespace vars
