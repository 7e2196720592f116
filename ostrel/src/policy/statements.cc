// "policy" (extension point "target") and its statement verb "allow" (extension point
// "policy-statements"). A policy line must be assigned: in the desired-state mode it creates a
// document from its statements and presents it.
#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/log.h"
#include "policy/common.h"
#include "policy/document.h"
#include "policy/policy.h"
#include "vars/vars.h"

namespace policy {

using driverbottom::BindingRequirement;
using driverbottom::Error;
using driverbottom::Expr;
using driverbottom::Exprs;
using driverbottom::Location;

namespace {

// One "allow" line: a statement with the effect "Allow", its own action and resource (none or
// one each) and the updates of its nested lines.
class PolicyAllowAction : public corebottom::PolicyRuleAction, public driverbottom::AttachResult {
 public:
  PolicyAllowAction(corebottom::Tools* tools, const Location* loc, Exprs allowActions, Exprs allowResources)
      : tools_(tools), loc_(loc), allowActions_(std::move(allowActions)), allowResources_(std::move(allowResources)) {}

  // Lines nested under an allow hand their updates over here. A wrong item ends in Stopf, not in a
  // returned Error, and Stopf must not come back: the push_back below would store a null that
  // Resolve and ApplyTo dereference.
  Error Attach(driverbottom::Object* item) override {
    auto* update = dynamic_cast<corebottom::UpdatePolicyAllowAction*>(item);
    if (update == nullptr)
      utils::Stopf("cannot attach %T to PolicyAllowAction, not an UpdatePolicyAllowAction", {item});
    updates_.push_back(update);
    return Error();
  }
  driverbottom::Object* MakeAssign(driverbottom::Holder* holder, driverbottom::Identifier* assignTo,
                                   driverbottom::Object* action) override {
    return vars::MakeDoAssign(tools_, holder, assignTo, action);
  }

  // Fills one statement in a fixed sequence: the line's own action, its own resource, then the
  // nested updates as they were attached. The expressions are evaluated here and not while the
  // line is parsed, so they must have been resolved by then.
  void ApplyTo(corebottom::PolicyDocument* document) override {
    corebottom::PolicyEffect* statement = document->Item("Allow");
    for (Expr* expr : allowActions_) statement->Action(EvalText(tools_, expr, "not a stringer"));
    for (Expr* expr : allowResources_) statement->Resource(EvalText(tools_, expr, "not a stringer"));
    for (corebottom::UpdatePolicyAllowAction* update : updates_) update->ApplyTo(statement);
  }

  BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    bool failed = false;
    // The |= does not short-circuit, so one failure does not keep the remaining updates and
    // expressions from being resolved. When the action fails and the resource resolves, both have
    // been visited and the answer is still ERROR_OCCURRED.
    for (auto* update : updates_) failed |= update->Resolve(resolver) == driverbottom::ERROR_OCCURRED;
    for (Expr* expr : allowActions_) failed |= expr->Resolve(resolver) == driverbottom::ERROR_OCCURRED;
    for (Expr* expr : allowResources_) failed |= expr->Resolve(resolver) == driverbottom::ERROR_OCCURRED;
    return failed ? driverbottom::ERROR_OCCURRED : driverbottom::MAY_BE_BOUND;
  }
  void Completed() {}

  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "PolicyAllow[]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("PolicyAllowAction");
    writer.AttrsWhere(this);
    DumpList(writer, "allowActions", allowActions_);
    DumpList(writer, "allowResources", allowResources_);
    DumpList(writer, "updates", updates_);
    writer.EndAttrs();
  }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  Exprs allowActions_;
  Exprs allowResources_;
  // Kept in the order of Attach, which ApplyTo replays. The class holds plain pointers and does
  // not delete them.
  std::vector<corebottom::UpdatePolicyAllowAction*> updates_;
};

// One "policy" line: the statements of its nested lines, applied in order to a fresh document
// each time the document is created.
class PolicyAction : public corebottom::MemoryBuilder, public driverbottom::AttachResult {
 public:
  PolicyAction(corebottom::Tools* tools, const Location* loc) : tools_(tools), loc_(loc) {}

  Error Attach(driverbottom::Object* item) override {
    // The cast lets in any kind of rule, since Create needs nothing from it but ApplyTo. A refused
    // item leaves actions_ as it was, and the caller gets the Error to report.
    auto* rule = dynamic_cast<corebottom::PolicyRuleAction*>(item);
    if (rule == nullptr) return utils::Errorf("cannot attach %T to PolicyAction, not a PolicyRuleAction", {item});
    actions_.push_back(rule);
    return Error();
  }
  driverbottom::Object* MakeAssign(driverbottom::Holder* holder, driverbottom::Identifier* assignTo,
                                   driverbottom::Object* action) override {
    return vars::MakeDoAssign(tools_, holder, assignTo, action);
  }

  // The rules all write into the same document before it is presented, so the presenter receives
  // it complete. With two allow lines, the second is applied to a document that already holds what
  // the first added; with no nested lines, the document is presented with no rule applied.
  void Create(corebottom::ValuePresenter* presenter) override {
    corebottom::PolicyDocument* document = NewPolicyDocument(loc_);
    for (corebottom::PolicyRuleAction* rule : actions_) rule->ApplyTo(document);
    presenter->Present(document);
  }

  BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    for (corebottom::PolicyRuleAction* rule : actions_) rule->Resolve(resolver);
    return driverbottom::MUST_BE_BOUND;
  }
  void Completed() {}

  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "Policy[]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("PolicyAction");
    writer.AttrsWhere(this);
    DumpList(writer, "actions", actions_);
    writer.EndAttrs();
  }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  std::vector<corebottom::PolicyRuleAction*> actions_;
};

// Turns a policy line into a PolicyAction, attaches it to the parent and makes it the parent of
// the nested lines, which is how an allow below arrives in PolicyAction::Attach. The handler keeps
// nothing per line, so one instance can serve several policy lines.
class policyCommandHandler : public driverbottom::VerbCommand {
 public:
  explicit policyCommandHandler(corebottom::Tools* tools) : tools_(tools) {}

  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope*,
                                    const driverbottom::Tokens& tokens) override {
    const Location* loc = tokens[0]->Loc();
    // The verb itself is tokens[0], so a bare policy line has size 1 and any argument is refused.
    // No PolicyAction exists in that case, so the nested lines get an interpreter that ignores
    // them.
    if (tokens.size() > 1) {
      tools_->Reporter()->Report(loc->Offset, "policy: this may in fact be valid, but if so I don't know how ");
      return drivertop::NewIgnoreInnerScope();
    }
    auto* action = driverbottom::New<PolicyAction>(tools_, loc);
    parent->Attach(action);
    return drivertop::NewVerbCommandInterpreter(*tools_->Core, action, "policy-statements", false);
  }

 private:
  corebottom::Tools* tools_;
};

// Turns an allow line into a PolicyAllowAction. The arguments are parsed and counted before the
// object is made, and each refusal returns the ignoring interpreter, so nested lines are not
// attached to a statement that was turned down.
class policyAllowCommandHandler : public driverbottom::VerbCommand {
 public:
  explicit policyAllowCommandHandler(corebottom::Tools* tools) : tools_(tools) {}

  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override {
    const Location* loc = tokens[0]->Loc();
    driverbottom::ParseMultipleResult parsed = ParseArguments(tools_, scope, tokens);
    if (!parsed.ok) return drivertop::NewIgnoreInnerScope();
    const Exprs& args = parsed.exprs;
    if (args.size() > 2) {
      tools_->Reporter()->Report(loc->Offset, "allow: <action> <resource>");
      return drivertop::NewIgnoreInnerScope();
    }
    // Splits the arguments by position: none gives two empty lists, one gives an action without a
    // resource, two give one of each. The min keeps begin() + 1 from passing the end of an empty
    // list.
    Exprs actions(args.begin(), args.begin() + std::min<size_t>(args.size(), 1));
    Exprs resources(args.begin() + std::min<size_t>(args.size(), 1), args.end());
    auto* allow = driverbottom::New<PolicyAllowAction>(tools_, loc, actions, resources);
    // The Error tests true when the parent refused the rule, as PolicyAction does for an item that
    // is not a PolicyRuleAction. The message then points at the allow line.
    if (Error err = parent->Attach(allow)) {
      tools_->Reporter()->ReportAtf(loc, "%v", {err});
      return drivertop::NewIgnoreInnerScope();
    }
    // From here allow is the parent, so whatever the nested verbs attach has to be an
    // UpdatePolicyAllowAction.
    return drivertop::NewVerbCommandInterpreter(*tools_->Core, allow, "policy-inner", false);
  }

 private:
  corebottom::Tools* tools_;
};

}  // namespace

driverbottom::VerbCommand* NewPolicyCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<policyCommandHandler>(tools);
}

driverbottom::VerbCommand* NewPolicyAllowCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<policyAllowCommandHandler>(tools);
}

}  // namespace policy
