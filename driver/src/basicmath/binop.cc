#include "basicmath/binop.h"

#include "morvel/utils/log.h"

namespace basicmath {

namespace {

// Integers and floating-point numbers are numbers; anything else is not.
bool asDouble(const driverbottom::Value& value, double& out) {
  if (value.IsNumber()) {
    out = value.Number();
    return true;
  }
  if (value.IsInteger()) {
    out = static_cast<double>(value.Integer());
    return true;
  }
  return false;
}

}  // namespace

driverbottom::Value binop::Eval(driverbottom::RuntimeStorage& storage) {
  double lhs = 0, rhs = 0;
  if (!asDouble(lhs_->Eval(storage), lhs)) utils::Stopf("lhs of %s was not a number", {op_.word});
  if (!asDouble(rhs_->Eval(storage), rhs)) utils::Stopf("rhs of %s was not a number", {op_.word});
  return op_.compute(lhs, rhs);
}

driverbottom::BindingRequirement binop::Resolve(driverbottom::Resolver& resolver) {
  lhs_->Resolve(resolver);
  rhs_->Resolve(resolver);
  return driverbottom::MAY_BE_BOUND;
}

std::string binop::ShortDescription() {
  return utils::Sprintf("%s [%s,%s]", {op_.opname, lhs_->ShortDescription(), rhs_->ShortDescription()});
}

const driverbottom::Location* binop::Loc() { return me_->Loc(); }

std::string binop::String() const {
  return utils::Sprintf("%s [%s,%s]", {op_.opname, lhs_->ShortDescription(), rhs_->ShortDescription()});
}

void binop::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("%s", {op_.opname});
  writer.AttrsWhere(this);
  writer.NestedAttr("lhs", lhs_);
  writer.NestedAttr("rhs", rhs_);
  writer.EndAttrs();
}

driverbottom::Expr* binopFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                          const driverbottom::Exprs& after) {
  if (before.size() != 1) {
    tools_.Reporter->ReportAtf(me->Loc(), "%s requires left operand", {op_.symbol});
    return nullptr;
  }
  if (after.size() != 1) {
    tools_.Reporter->ReportAtf(me->Loc(), "%s requires right operand", {op_.symbol});
    return nullptr;
  }
  return op_.makeNode(op_, me, before[0], after[0]);
}

}  // namespace basicmath
