// ObjId: an object identity, a variable that no script names. An action asks the storage for one
// while it is resolved and then binds and reads through it like any variable. Its generated
// name "*<step>-<which>" shows the step it belongs to and how many variables that step already
// had when the identity was tied to it.
#pragma once

#include <string>

#include "morvel/driverbottom/contracts.h"
#include "runtime/steps.h"

namespace runtime {

class Storage;

class ObjId : public driverbottom::ResolvableHolder {
 public:
  // A pending identity (tied to a step only when resolved).
  explicit ObjId(const driverbottom::Location* loc) : loc_(loc) {}
  // An identity tied to a step of storage.
  ObjId(const driverbottom::Location* loc, const Storage* storage, StepId step, int which)
      : loc_(loc), pending_(false), storage_(storage), step_(step), which_(which) {}

  // Ties a pending identity to the storage's current step and enables it there. rs must be a
  // Storage; an identity that is not pending is left unchanged.
  void Resolve(driverbottom::RuntimeStorage& rs) override;
  // A new identifier token "*%s-%d" of the step and which, at a copy of the location. Stops
  // the program while the identity is pending.
  driverbottom::Identifier* VarName() override;
  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

  bool Pending() const { return pending_; }

 private:
  // The step's name, built when asked for.
  std::string stepName() const;

  const driverbottom::Location* loc_;
  bool pending_ = true;
  const Storage* storage_ = nullptr;
  StepId step_ = kNoStep;
  int which_ = 0;
};

// Makes an identity tied to the storage's current step and files it there as a variable.
ObjId* TieObjId(Storage& storage, const driverbottom::Location* loc);

}  // namespace runtime
