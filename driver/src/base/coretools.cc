/*
 * Sets up the tools object handed to interpreters and wraps a plain function as a
 * CreateInterpreter, so that a caller needs no class of its own.
 */
#include "morvel/driverbottom/coretools.h"

#include "morvel/utils/log.h"

namespace driverbottom {

// An error on either side wins; otherwise other is the result, whatever receiver held.
BindingRequirement Merge(BindingRequirement receiver, BindingRequirement other) {
  return receiver == ERROR_OCCURRED || other == ERROR_OCCURRED ? ERROR_OCCURRED : other;
}

// A name may be stored again only while its value is still absent; a second real value ends in
// utils::Stop.
void CoreTools::StoreOther(const std::string& name, const Value& tools) {
  auto found = others_.find(name);
  if (found != others_.end() && !found->second.IsAbsent()) utils::Stop("duplicate " + name);
  others_[name] = tools;
}

Value CoreTools::RetrieveOther(const std::string& name) const {
  auto found = others_.find(name);
  return found == others_.end() ? Value() : found->second;
}

CoreTools* NewTools(errorsink::ErrorRepI* reporter, RegisterI* registry, Repository* repo, RuntimeStorage* storage) {
  auto* tools = New<CoreTools>();
  tools->Reporter = reporter;
  tools->Register = registry;
  // Null when the registry does not also implement Recall.
  tools->Recall = dynamic_cast<driverbottom::Recall*>(registry);
  tools->Repository = repo;
  tools->Storage = storage;
  return tools;
}

namespace {
class functionCreator : public CreateInterpreter {
 public:
  explicit functionCreator(Fn fn) : fn_(fn) {}
  Interpreter* Create(CoreTools& tools, Scope* scope, PropertyParent* parent, Identifier* prop,
                      const Tokens& tokens) override {
    return fn_(tools, scope, parent, prop, tokens);
  }

 private:
  Fn fn_;
};
}  // namespace

CreateInterpreter* NewCreateInterpreter(CreateInterpreter::Fn fn) { return New<functionCreator>(fn); }

}  // namespace driverbottom
