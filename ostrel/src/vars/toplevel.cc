/*
 * Records a script's top-level forms in the repository and defines their names in the scope given
 * to Create, while assignments are handed to MakeDoAssign with the same tools.
 */
#include "vars/vars.h"

namespace vars {

driverbottom::AttacherCreator* NewMakeTopLevelAttacher(Tools* tools) { return driverbottom::New<TLACreator>(tools); }

driverbottom::AttachResult* TLACreator::Create(driverbottom::Scope* scope) {
  return driverbottom::New<TopLevelAttacher>(tools_, scope);
}

driverbottom::Error TopLevelAttacher::Attach(driverbottom::Object* item) {
  auto* form = driverbottom::Cast<driverbottom::TopLevelForm>(item);
  // Refused before the repository is touched, so an object of the wrong kind leaves no record.
  if (form == nullptr) return utils::Errorf("cannot attach %T to top level; not a TLF", {item});
  // Recorded before the name is looked at, so a duplicate is recorded too.
  tools_->Repository()->TopLevel(form);
  std::string name = form->Name();
  // A true result means the name was taken.
  if (scope_->IntroduceSymbol(name, form)) return utils::Errorf("duplicate target %s", {name});
  return {};
}

driverbottom::Object* TopLevelAttacher::MakeAssign(Holder* holder, Identifier* assignTo, driverbottom::Object* action) {
  return MakeDoAssign(tools_, holder, assignTo, action);
}

}  // namespace vars
