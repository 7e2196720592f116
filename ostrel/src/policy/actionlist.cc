// The "PolicyStatements" property interpreter: statement lines under a resource property are
// collected in a policyActionList, which is the property's value; the module that owns the
// resource applies the list to a document of its own.
#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/log.h"
#include "policy/common.h"
#include "policy/policy.h"

namespace policy {

using driverbottom::Error;
using driverbottom::Location;

namespace {

// Holds the rules in the order they were added and does no policy work itself: resolving and
// applying are both handed on to the rules.
class policyActionList : public corebottom::PolicyActionList {
 public:
  explicit policyActionList(const Location* loc) : loc_(loc) {}

  void Add(corebottom::PolicyRuleAction* rule) override { items_.push_back(rule); }
  // Rules run in the order of their lines, so with statements A and B the document gets A first,
  // then B. An empty list leaves the document untouched. Nothing is remembered between calls, so
  // applying twice to one document runs every rule twice.
  void ApplyTo(corebottom::PolicyDocument* document) override {
    for (corebottom::PolicyRuleAction* rule : items_) rule->ApplyTo(document);
  }
  // The list evaluates to itself, not to a copy, so whoever reads the property gets the object
  // that ApplyTo is called on.
  driverbottom::Value Eval(driverbottom::RuntimeStorage&) override { return this; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    for (corebottom::PolicyRuleAction* rule : items_) rule->Resolve(resolver);
    return driverbottom::NO_VALUE;
  }

  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "PolicyActionList[]"; }
  std::string String() const override { return "PolicyActionList[]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("PolicyActionList[]");
    writer.AttrsWhere(this);
    writer.EndAttrs();
  }

 private:
  const Location* loc_;
  // Plain pointers that this class never deletes; none is null when it came through
  // attachToPolicy.
  std::vector<corebottom::PolicyRuleAction*> items_;
};

// What the statement lines under the property attach to.
class attachToPolicy : public driverbottom::AttachResult {
 public:
  explicit attachToPolicy(corebottom::PolicyActionList* list) : list_(list) {}

  // The cast decides what is accepted: an item of another type, or a null one, gives an error and
  // leaves the list as it was.
  Error Attach(driverbottom::Object* item) override {
    auto* rule = dynamic_cast<corebottom::PolicyRuleAction*>(item);
    if (rule == nullptr) return utils::Errorf("cannot attach %T to PolicyActionList, not a PolicyRuleAction", {item});
    list_->Add(rule);
    return Error();
  }
  driverbottom::Object* MakeAssign(driverbottom::Holder*, driverbottom::Identifier*, driverbottom::Object*) override {
    utils::Stop("this should not be able to happen in this context");
  }

 private:
  corebottom::PolicyActionList* list_;
};

}  // namespace

corebottom::PolicyActionList* NewPolicyActionList(const Location* loc) {
  return driverbottom::New<policyActionList>(loc);
}

driverbottom::Interpreter* NewPolicyStatementInterpreter(driverbottom::CoreTools& tools, driverbottom::Scope*,
                                                         driverbottom::PropertyParent* parent,
                                                         driverbottom::Identifier* prop, const driverbottom::Tokens&) {
  auto* list = driverbottom::New<policyActionList>(prop->Loc());
  // The property gets the list while it is still empty. The lines below fill the same object later
  // through attachToPolicy, so a property with no statements keeps an empty list.
  parent->AddProperty(prop, list);
  return drivertop::NewVerbCommandInterpreter(tools, driverbottom::New<attachToPolicy>(list), "policy-statements",
                                              false);
}

}  // namespace policy
