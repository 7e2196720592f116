/*
 * Makes variables that get their name from a step and a count instead of from a script. An
 * identity is either tied to the current step at once or left pending until Resolve ties it, and
 * both ways end by filing it in that step's table. From then on its step and number stay fixed.
 */
#include "runtime/objid.h"

#include "morvel/utils/log.h"
#include "parser/lexicator/tokens.h"
#include "runtime/storage.h"

namespace runtime {

ObjId* TieObjId(Storage& storage, const driverbottom::Location* loc) {
  // Counted before filing, so the identity does not count itself: after two identities and one
  // variable the next gets 3.
  int which = storage.VariablesInCurrentStep();
  auto* id = driverbottom::New<ObjId>(loc, &storage, storage.CurrentStep(), which);
  storage.FileInCurrentStep(id);
  return id;
}

void ObjId::Resolve(driverbottom::RuntimeStorage& rs) {
  if (!pending_) return;
  auto* storage = dynamic_cast<Storage*>(&rs);
  if (storage == nullptr) {
    utils::Stopf("cannot resolve an object identity with a runtime storage of type %T", {&rs});
  }
  which_ = storage->VariablesInCurrentStep();
  storage_ = storage;
  step_ = storage->CurrentStep();
  // Cleared before filing, so that VarName already answers once the storage holds this identity.
  pending_ = false;
  storage->FileInCurrentStep(this);
}

driverbottom::Identifier* ObjId::VarName() {
  if (pending_) utils::Stop("cannot use VarName before Var is resolved");
  const driverbottom::Location* at = loc_ == nullptr ? nullptr : driverbottom::New<driverbottom::Location>(*loc_);
  return lexicator::NewIdentifierToken(at, utils::Sprintf("*%s-%d", {stepName(), which_}));
}

// A pending identity has no storage and gets an empty name here, so DumpTo works where VarName
// would stop.
std::string ObjId::stepName() const { return storage_ == nullptr ? std::string() : storage_->StepName(step_); }

std::string ObjId::ShortDescription() { return utils::Sprintf("ObjId[%s]", {VarName()}); }

void ObjId::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("ObjId");
  writer.AttrsWhere(this);
  writer.TextAttr("step", stepName());
  writer.TextAttr("mode", std::to_string(which_));
  writer.EndAttrs();
}

driverbottom::ResolvableHolder* Storage::NewObjId(const driverbottom::Location* location) {
  return TieObjId(*this, location);
}

driverbottom::ResolvableHolder* Storage::PendingObjId(const driverbottom::Location* location) {
  return driverbottom::New<ObjId>(location);
}

}  // namespace runtime
