// The top-level attacher every script file attaches its forms to, the assignment wrapper that
// binds an action's presented values to the variable named after "=>", and the presenter that
// binds presented values to an object identity.
#pragma once

#include "ostrel/corebottom/core.h"

namespace vars {

using corebottom::CoinId;
using corebottom::Tools;
using corebottom::ValuePresenter;
using driverbottom::Describable;
using driverbottom::Holder;
using driverbottom::Identifier;

// Registered as ("attacher", "top-level"); makes one TopLevelAttacher per file read.
class TLACreator : public driverbottom::AttacherCreator {
 public:
  explicit TLACreator(Tools* tools) : tools_(tools) {}
  driverbottom::AttachResult* Create(driverbottom::Scope* scope) override;

 private:
  Tools* tools_;
};

driverbottom::AttacherCreator* NewMakeTopLevelAttacher(Tools* tools);

// Records top-level forms in the repository and defines their names in the top scope.
class TopLevelAttacher : public driverbottom::AttachResult {
 public:
  TopLevelAttacher(Tools* tools, driverbottom::Scope* scope) : tools_(tools), scope_(scope) {}
  driverbottom::Error Attach(driverbottom::Object* item) override;
  driverbottom::Object* MakeAssign(Holder* holder, Identifier* assignTo, driverbottom::Object* action) override;

 private:
  Tools* tools_;
  driverbottom::Scope* scope_;
};

// Wraps an action whose line ends in "=>" name: defines the variable while resolving, passes
// every phase on to what the action offers, and binds each presented value to the variable
// before passing it on to the presenter of the current phase.
class DoAssign : public virtual corebottom::RealityShifter, public virtual corebottom::ValuePresenter {
 public:
  DoAssign(Tools* tools, Holder* holder, Identifier* assignTo, Describable* action)
      : tools_(tools), assignTo_(assignTo), holder_(holder), action_(action) {}

  const driverbottom::Location* Loc() override;
  Describable* Nested() { return action_; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  void DetermineInitialState(ValuePresenter* presenter) override;
  void DetermineDesiredState(ValuePresenter* presenter) override;
  bool ShouldDestroy() override;
  void UpdateReality() override;
  void TearDown() override;
  void NotFound() override;
  void Present(const driverbottom::Value& value) override;
  void WantDestruction(const driverbottom::Location* location) override;
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  Tools* tools_;
  Identifier* assignTo_;
  Holder* holder_;
  Describable* action_;
  ValuePresenter* andThen_ = nullptr;
};

// Stops the program when action is not describable.
DoAssign* MakeDoAssign(Tools* tools, Holder* holder, Identifier* assignTo, driverbottom::Object* action);

// Passes every call on to presenter (when present) and binds each presented value to coinId
// (when present), clearing the storage's duplicate mark first.
class CoinPresenter : public corebottom::ValuePresenter {
 public:
  CoinPresenter(driverbottom::RuntimeStorage* storage, CoinId* coinId, ValuePresenter* presenter)
      : storage_(storage), coinId_(coinId), presenter_(presenter) {}
  void NotFound() override;
  void Present(const driverbottom::Value& value) override;
  void WantDestruction(const driverbottom::Location* location) override;

 private:
  driverbottom::RuntimeStorage* storage_;
  CoinId* coinId_;
  ValuePresenter* presenter_;
};

ValuePresenter* NewCoinPresenter(driverbottom::RuntimeStorage* storage, CoinId* coinId, ValuePresenter* presenter);
ValuePresenter* NewCoinPresenter(Tools* tools, CoinId* coinId, ValuePresenter* presenter);

}  // namespace vars
