/*
 * Gives the walks of nested.h what they need to know about an arithmetic operator, and lets the
 * parser build its node. EvalNested asks for operands by index, hands each value back left first
 * and then takes the total. The left number waits in the walk's EvalState, not in the node, so
 * evaluating changes nothing in the node.
 */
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

driverbottom::Expr* binop::EvalOperand(size_t index) {
  if (index == 0) return lhs_;
  // Null for index 2 tells EvalNested that both operands were taken, so it calls Finish.
  return index == 1 ? rhs_ : nullptr;
}

void binop::TakeOperand(EvalState& state, size_t index, const driverbottom::Value& value) {
  double number = 0;
  if (!asDouble(value, number)) {
    utils::Stopf(index == 0 ? "lhs of %s was not a number" : "rhs of %s was not a number", {op_.word});
  }
  if (index == 0) {
    state.lhs = number;
  } else {
    // Relies on index 0 having been taken first: for 7 and 2, state.lhs already holds 7 and
    // compute gets (7, 2).
    state.total = op_.compute(state.lhs, number);
  }
}

driverbottom::Value binop::Finish(EvalState& state, driverbottom::RuntimeStorage&) { return state.total; }

void binop::ResolveOperands(std::vector<driverbottom::Expr*>& out) {
  out.push_back(lhs_);
  out.push_back(rhs_);
}

void binop::Describe(std::vector<DescribePiece>& out) {
  out.push_back({std::string(op_.opname) + " [", nullptr});
  out.push_back({"", lhs_});
  out.push_back({",", nullptr});
  out.push_back({"", rhs_});
  out.push_back({"]", nullptr});
}

void binop::DumpPieces(std::vector<DumpPiece>& out) {
  // Runs only when DumpNested reaches this piece, before the operands; the last piece closes the
  // attributes opened here.
  out.push_back(DumpPiece::Calling([this](driverbottom::IndentWriter& writer) {
    writer.Intro("%s", {op_.opname});
    writer.AttrsWhere(this);
  }));
  out.push_back(DumpPiece::AsField("lhs", lhs_));
  out.push_back(DumpPiece::AsField("rhs", rhs_));
  out.push_back(DumpPiece::Calling([](driverbottom::IndentWriter& writer) { writer.EndAttrs(); }));
}

const driverbottom::Location* binop::Loc() { return me_->Loc(); }

driverbottom::Expr* binopFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                          const driverbottom::Exprs& after) {
  // Two or more expressions on a side get the same message as none.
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
