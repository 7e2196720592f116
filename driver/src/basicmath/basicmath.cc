/*
 * Defines the four arithmetic operators as constant records and wraps each in a binopFunc, which
 * RegisterAll puts under its symbol. A record ties together the symbol, the names, the precedence,
 * the calculation and the maker of the expression node.
 */
#include "basicmath/basicmath.h"

#include "basicmath/binop.h"

namespace basicmath {

namespace {

// One signature for all node types, so that a record can hold the maker as a plain function.
template <class Node>
driverbottom::Expr* made(const Operation& op, driverbottom::Token* me, driverbottom::Expr* lhs,
                         driverbottom::Expr* rhs) {
  return driverbottom::New<Node>(op, me, lhs, rhs);
}

// "mult" heads the node's description and "multiply" appears in its error messages. The 6 binds
// tighter than the 5 of "+" and "-", so 2 + 3 * 4 is 14.
const Operation kMultiply{"*", "mult", "multiply", 6, [](double l, double r) { return l * r; }, made<multiplyExpr>};
// IEEE 754 division: x/0 is an infinity and 0/0 is NaN, neither is an error.
const Operation kDivide{"/", "div", "divide", 6, [](double l, double r) { return l / r; }, made<divExpr>};
const Operation kAdd{"+", "add", "add", 5, [](double l, double r) { return l + r; }, made<addExpr>};
const Operation kSubtract{"-", "sub", "sub", 5, [](double l, double r) { return l - r; }, made<subExpr>};

}  // namespace

driverbottom::Function* MakeMultiplyFunc(driverbottom::CoreTools& tools) {
  return driverbottom::New<binopFunc>(tools, kMultiply);
}
driverbottom::Function* MakeDivFunc(driverbottom::CoreTools& tools) {
  return driverbottom::New<binopFunc>(tools, kDivide);
}
driverbottom::Function* MakeAddFunc(driverbottom::CoreTools& tools) {
  return driverbottom::New<binopFunc>(tools, kAdd);
}
driverbottom::Function* MakeSubFunc(driverbottom::CoreTools& tools) {
  return driverbottom::New<binopFunc>(tools, kSubtract);
}

void RegisterAll(driverbottom::CoreTools& tools) {
  tools.Register->Register("function-defn", "*", MakeMultiplyFunc(tools));
  tools.Register->Register("function-defn", "/", MakeDivFunc(tools));
  tools.Register->Register("function-defn", "+", MakeAddFunc(tools));
  tools.Register->Register("function-defn", "-", MakeSubFunc(tools));
}

}  // namespace basicmath
