// The lines nested under "allow" (extension point "policy-inner"): "action" adds actions,
// "condition" adds a condition and "principal" adds a principal to the enclosing statement.
#include <cstdint>

#include "morvel/drivertop/drivertop.h"
#include "policy/common.h"
#include "policy/document.h"
#include "policy/policy.h"

namespace policy {

using driverbottom::BindingRequirement;
using driverbottom::Expr;
using driverbottom::Exprs;
using driverbottom::Location;

namespace {

// What the three inner records share: tools, location, and nothing to do in any phase.
class innerUpdate : public corebottom::UpdatePolicyAllowAction {
 public:
  innerUpdate(corebottom::Tools* tools, const Location* loc) : tools_(tools), loc_(loc) {}
  const Location* Loc() override { return loc_; }
  void Completed() {}
  void DetermineDesiredState(corebottom::ValuePresenter*) {}

 protected:
  corebottom::Tools* tools_;
  const Location* loc_;
};

// An "action" line: one or more further actions of the statement.
class policyAction : public innerUpdate {
 public:
  policyAction(corebottom::Tools* tools, const Location* loc, Exprs exprs)
      : innerUpdate(tools, loc), exprs_(std::move(exprs)) {}

  void DetermineInitialState(corebottom::ValuePresenter*) {}
  // Evaluates the expressions only now, in the mode the storage is in, and appends them in written
  // order after any actions the statement already has. Numbers go in as text, so 3 becomes "3". An
  // absent value stops the program with "not a stringer".
  void ApplyTo(corebottom::PolicyEffect* statement) override {
    for (Expr* expr : exprs_) statement->Action(EvalText(tools_, expr, "not a stringer"));
  }
  // Every expression is resolved, and the answer is MAY_BE_BOUND even when one of them answers
  // with an error.
  BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    for (Expr* expr : exprs_) expr->Resolve(resolver);
    return driverbottom::MAY_BE_BOUND;
  }
  std::string ShortDescription() override {
    // Shows the number of expressions, not their text: a line with "a" and "b" reads
    // policyAction[2].
    return utils::Sprintf("policyAction[%d]", {static_cast<int64_t>(exprs_.size())});
  }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("policyAction");
    writer.AttrsWhere(this);
    DumpList(writer, "exprs", exprs_);
    writer.EndAttrs();
  }

 private:
  Exprs exprs_;
};

// A "condition" line: adds {test: {left: right}} under "Condition".
class PolicyCondAction : public innerUpdate {
 public:
  PolicyCondAction(corebottom::Tools* tools, const Location* loc, Expr* test, Expr* left, Expr* right)
      : innerUpdate(tools, loc), test_(test), left_(left), right_(right) {}

  // Builds the nested map from the inside out: the line "StringEquals" "owner" "me" becomes
  // {"StringEquals": {"owner": "me"}}. Both maps are complete before the statement is touched, so
  // a stop on test or left adds nothing.
  void ApplyTo(corebottom::PolicyEffect* statement) override {
    std::string test = EvalText(tools_, test_, "you lose");
    std::string left = EvalText(tools_, left_, "you lose");
    // The right operand stays a value instead of being turned into text, so it keeps its own type,
    // and an absent one is stored as it is rather than stopping the program.
    driverbottom::Value right = tools_->Storage()->Eval(right_);
    driverbottom::ValueMap inner{{left, right}};
    driverbottom::ValueMap outer{{test, driverbottom::Value(std::move(inner))}};
    // AMore appends to the "Condition" list, so two lines with the same test give two separate
    // maps and are not merged into one.
    statement->AMore("Condition", driverbottom::Value(std::move(outer)));
  }
  BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    test_->Resolve(resolver);
    left_->Resolve(resolver);
    right_->Resolve(resolver);
    return driverbottom::MAY_BE_BOUND;
  }
  // Only the test is named; the operands appear in the dump.
  std::string ShortDescription() override { return "PolicyCond[" + test_->ShortDescription() + "]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("PolicyCondAction");
    writer.AttrsWhere(this);
    writer.NestedAttr("test", test_);
    writer.NestedAttr("left", left_);
    writer.NestedAttr("right", right_);
    writer.EndAttrs();
  }

 private:
  Expr* test_;
  Expr* left_;
  Expr* right_;
};

// A "principal" line: a principal of a type and an identifier.
class policyPrincipalAction : public innerUpdate {
 public:
  policyPrincipalAction(corebottom::Tools* tools, const Location* loc, Expr* ofType, Expr* id)
      : innerUpdate(tools, loc), ofType_(ofType), id_(id) {}

  // Both texts are evaluated before the principal is made, so an absent type or id stops with "not
  // ok" and leaves the statement without a half-filled principal. The type becomes the principal's
  // key and the id its value.
  void ApplyTo(corebottom::PolicyEffect* statement) override {
    std::string type = EvalText(tools_, ofType_, "not ok");
    std::string id = EvalText(tools_, id_, "not ok");
    statement->Principal(NewPrincipal(type, id));
  }
  BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    ofType_->Resolve(resolver);
    id_->Resolve(resolver);
    return driverbottom::MAY_BE_BOUND;
  }
  std::string ShortDescription() override {
    return "policyPrincipal[" + ofType_->ShortDescription() + ":" + id_->ShortDescription() + "]";
  }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("policyPrincipalAction");
    writer.AttrsWhere(this);
    writer.NestedAttr("type", ofType_);
    writer.NestedAttr("id", id_);
    writer.EndAttrs();
  }

 private:
  Expr* ofType_;
  Expr* id_;
};

// The handlers differ only in the arguments they accept, the usage text and the record.
class innerCommandHandler : public driverbottom::VerbCommand {
 public:
  // Both bounds are inclusive. The usage text is kept as a pointer, so it has to outlive the
  // handler, as the string literals passed by the subclasses do.
  innerCommandHandler(corebottom::Tools* tools, size_t min, size_t max, const char* usage)
      : tools_(tools), min_(min), max_(max), usage_(usage) {}

  // Runs the steps common to the three verbs: parse, check the count, let the subclass build its
  // record through Make, and attach that record to the enclosing statement. A line refused on the
  // way attaches nothing.
  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override {
    const Location* loc = tokens[0]->Loc();
    driverbottom::ParseMultipleResult parsed = ParseArguments(tools_, scope, tokens);
    // A parse failure has been reported by now, so only the nested lines remain to be skipped.
    if (!parsed.ok) return drivertop::NewIgnoreInnerScope();
    // With min and max both 3, as for "condition", two or four arguments are refused and the usage
    // is reported at the verb.
    if (parsed.exprs.size() < min_ || parsed.exprs.size() > max_) {
      tools_->Reporter()->Report(loc->Offset, usage_);
      return drivertop::NewIgnoreInnerScope();
    }
    parent->Attach(Make(loc, parsed.exprs));
    // An accepted line takes no nested lines of its own. The refused lines above ignore theirs
    // instead, which avoids further errors after the one already reported.
    return drivertop::NewDisallowInnerScope(*tools_->Core);
  }

 protected:
  // Called only once the argument count lies within min and max. The overrides index args without
  // checking, so a change to a subclass's bounds must go together with its Make.
  virtual corebottom::UpdatePolicyAllowAction* Make(const Location* loc, const Exprs& args) = 0;
  corebottom::Tools* tools_;

 private:
  size_t min_;
  size_t max_;
  const char* usage_;
};

class policyActionCommandHandler : public innerCommandHandler {
 public:
  // SIZE_MAX leaves the upper end open, so only a line without arguments is refused.
  explicit policyActionCommandHandler(corebottom::Tools* tools)
      : innerCommandHandler(tools, 1, SIZE_MAX, "action: <action> ...") {}
  corebottom::UpdatePolicyAllowAction* Make(const Location* loc, const Exprs& args) override {
    return driverbottom::New<policyAction>(tools_, loc, args);
  }
};

class policyConditionCommandHandler : public innerCommandHandler {
 public:
  // Exactly three arguments, which Make reads by position as test, left and right.
  explicit policyConditionCommandHandler(corebottom::Tools* tools)
      : innerCommandHandler(tools, 3, 3, "condition: <test> <left> <right>") {}
  corebottom::UpdatePolicyAllowAction* Make(const Location* loc, const Exprs& args) override {
    return driverbottom::New<PolicyCondAction>(tools_, loc, args[0], args[1], args[2]);
  }
};

class policyPrincipalCommandHandler : public innerCommandHandler {
 public:
  // Exactly two arguments: the type at args[0] and the id at args[1].
  explicit policyPrincipalCommandHandler(corebottom::Tools* tools)
      : innerCommandHandler(tools, 2, 2, "principal: <type> <id>") {}
  corebottom::UpdatePolicyAllowAction* Make(const Location* loc, const Exprs& args) override {
    return driverbottom::New<policyPrincipalAction>(tools_, loc, args[0], args[1]);
  }
};

}  // namespace

// The handler holds no state from one line to the next, so one instance can serve any number of
// "action" lines.
driverbottom::VerbCommand* NewPolicyActionCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<policyActionCommandHandler>(tools);
}

driverbottom::VerbCommand* NewPolicyConditionCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<policyConditionCommandHandler>(tools);
}

driverbottom::VerbCommand* NewPolicyPrincipalCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<policyPrincipalCommandHandler>(tools);
}

}  // namespace policy
