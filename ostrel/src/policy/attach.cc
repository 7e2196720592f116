// "attachPolicy" <to> <policy>: hands a policy document to something that accepts policies.
// Both values are checked in the desired-state mode; the attachment is made when reality is
// updated.
#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/plan.h"
#include "policy/common.h"
#include "policy/policy.h"

namespace policy {

using driverbottom::Expr;
using driverbottom::Location;

namespace {

// One action carries the line through the phases: DetermineDesiredState evaluates both expressions
// and keeps typed pointers to the results, and UpdateReality and Plan work from those pointers
// alone. The two are stored together and only after both checks have passed, so a non-null
// attachTo_ means actualPolicy_ is set too.
class AttachPolicyAction : public corebottom::RealityShifter,
                           public corebottom::PlannedAction,
                           public driverbottom::PropertyParent {
 public:
  AttachPolicyAction(corebottom::Tools* tools, const Location* loc, Expr* to, Expr* policy)
      : tools_(tools), loc_(loc), to_(to), policy_(policy) {}

  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override {
    return utils::Sprintf("AttachPolicy[%s: %s]", {to_->ShortDescription(), policy_->ShortDescription()});
  }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("AttachPolicyAction");
    writer.AttrsWhere(this);
    writer.NestedAttr("to", to_);
    writer.NestedAttr("policy", policy_);
    writer.EndAttrs();
  }

  // Property lines are accepted and ignored; lines under an adverb line are refused.
  void AddProperty(driverbottom::Identifier*, Expr*) override {}
  driverbottom::Interpreter* AddAdverb(driverbottom::Adverb*, const driverbottom::Tokens&) override {
    return drivertop::NewDisallowInnerScope(*tools_->Core);
  }
  void Completed() override {}

  // Passes the resolver on to both expressions and answers NO_VALUE whatever they return.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    to_->Resolve(resolver);
    policy_->Resolve(resolver);
    return driverbottom::NO_VALUE;
  }

  void DetermineInitialState(corebottom::ValuePresenter*) override {}
  void DetermineDesiredState(corebottom::ValuePresenter*) override {
    driverbottom::RuntimeStorage* storage = tools_->Storage();
    driverbottom::Value to = storage->Eval(to_);
    driverbottom::Value policy = storage->Eval(policy_);
    // As yields null when the value is absent or of another kind, so one check covers both: the
    // number 3 stops with "cannot attach things to number" and an absent value with "cannot attach
    // things to <nil>".
    auto* attacher = to.As<corebottom::PolicyAttacher>();
    if (attacher == nullptr) utils::StopThroughLoggerf("cannot attach things to %T", {to});
    auto* document = policy.As<corebottom::PolicyDocument>();
    if (document == nullptr) utils::StopThroughLoggerf("%T was not a policy", {policy});
    // Kept last, so a stop on either value leaves both fields as they were.
    attachTo_ = attacher;
    actualPolicy_ = document;
  }

  bool ShouldDestroy() override { return false; }
  void UpdateReality() override {
    // Until the desired state has been determined there is no target and the call does nothing.
    // After that each call attaches again: two updates give two Attach calls with the same
    // document.
    if (attachTo_ != nullptr) attachTo_->Attach(actualPolicy_);
  }
  void TearDown() override {}

  // What the attacher says the attachment would change, when it can say; a teardown attaches
  // nothing.
  std::vector<corebottom::PlanEntry> Plan(const corebottom::PlanQuestion& question) override {
    if (question.TearDown || attachTo_ == nullptr) return {};
    corebottom::PlanEntry entry{"attachPolicy", corebottom::ArgumentsAsWritten(loc_), loc_, false, {}};
    // Describing a change is an optional extra interface of the attacher, hence the cast at run
    // time. An attacher without it still gets an entry, with Described left unset and no change
    // filled in.
    if (auto* planner = dynamic_cast<corebottom::PlanAttacher*>(attachTo_)) {
      entry.Described = true;
      entry.Change = planner->PlanAttach(actualPolicy_, question);
    }
    return {entry};
  }

 private:
  corebottom::Tools* tools_;
  const Location* loc_;
  Expr* to_;
  Expr* policy_;
  // Null until DetermineDesiredState succeeds; UpdateReality and Plan use this as the sign that
  // there is something to attach.
  corebottom::PolicyAttacher* attachTo_ = nullptr;
  corebottom::PolicyDocument* actualPolicy_ = nullptr;
};

class AttachPolicyCommandHandler : public driverbottom::VerbCommand {
 public:
  explicit AttachPolicyCommandHandler(corebottom::Tools* tools) : tools_(tools) {}

  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override {
    const Location* loc = tokens[0]->Loc();
    driverbottom::ParseMultipleResult parsed = ParseArguments(tools_, scope, tokens);
    // The parser has already reported the error, so the line is dropped without a second message
    // and its nested lines are skipped.
    if (!parsed.ok) return drivertop::NewIgnoreInnerScope();
    // Exactly two arguments: "attachPolicy only" gives one expression, so the usage is reported at
    // the verb and nothing is attached to the parent.
    if (parsed.exprs.size() != 2) {
      tools_->Reporter()->Report(loc->Offset, "attachPolicy: <to> <policy>");
      return drivertop::NewIgnoreInnerScope();
    }
    auto* action = driverbottom::New<AttachPolicyAction>(tools_, loc, parsed.exprs[0], parsed.exprs[1]);
    parent->Attach(action);
    // The action doubles as the property parent, so lines nested under the verb arrive at its
    // AddProperty and AddAdverb.
    return drivertop::NewPropertiesInnerScope(*tools_->Core, action);
  }

 private:
  corebottom::Tools* tools_;
};

}  // namespace

driverbottom::VerbCommand* NewAttachPolicyCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<AttachPolicyCommandHandler>(tools);
}

}  // namespace policy
