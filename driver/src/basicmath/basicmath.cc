#include "basicmath/basicmath.h"

#include "basicmath/binop.h"

namespace basicmath {

namespace {

const Operation kMultiply{"*", "mult", "multiply", 6, [](double l, double r) { return l * r; }};
// IEEE 754 division: x/0 is an infinity and 0/0 is NaN, neither is an error.
const Operation kDivide{"/", "div", "divide", 6, [](double l, double r) { return l / r; }};
const Operation kAdd{"+", "add", "add", 5, [](double l, double r) { return l + r; }};
const Operation kSubtract{"-", "sub", "sub", 5, [](double l, double r) { return l - r; }};

template <class Node>
driverbottom::Expr* made(const Operation& op, driverbottom::Token* me, driverbottom::Expr* lhs,
                         driverbottom::Expr* rhs) {
  return driverbottom::New<Node>(op, me, lhs, rhs);
}

class multiplyFunc final : public binopFunc {
 public:
  explicit multiplyFunc(driverbottom::CoreTools& tools) : binopFunc(tools, kMultiply) {}
  driverbottom::Expr* makeNode(driverbottom::Token* me, driverbottom::Expr* l, driverbottom::Expr* r) override {
    return made<multiplyExpr>(op_, me, l, r);
  }
};

class divFunc final : public binopFunc {
 public:
  explicit divFunc(driverbottom::CoreTools& tools) : binopFunc(tools, kDivide) {}
  driverbottom::Expr* makeNode(driverbottom::Token* me, driverbottom::Expr* l, driverbottom::Expr* r) override {
    return made<divExpr>(op_, me, l, r);
  }
};

class addFunc final : public binopFunc {
 public:
  explicit addFunc(driverbottom::CoreTools& tools) : binopFunc(tools, kAdd) {}
  driverbottom::Expr* makeNode(driverbottom::Token* me, driverbottom::Expr* l, driverbottom::Expr* r) override {
    return made<addExpr>(op_, me, l, r);
  }
};

class subFunc final : public binopFunc {
 public:
  explicit subFunc(driverbottom::CoreTools& tools) : binopFunc(tools, kSubtract) {}
  driverbottom::Expr* makeNode(driverbottom::Token* me, driverbottom::Expr* l, driverbottom::Expr* r) override {
    return made<subExpr>(op_, me, l, r);
  }
};

}  // namespace

driverbottom::Function* MakeMultiplyFunc(driverbottom::CoreTools& tools) {
  return driverbottom::New<multiplyFunc>(tools);
}
driverbottom::Function* MakeDivFunc(driverbottom::CoreTools& tools) { return driverbottom::New<divFunc>(tools); }
driverbottom::Function* MakeAddFunc(driverbottom::CoreTools& tools) { return driverbottom::New<addFunc>(tools); }
driverbottom::Function* MakeSubFunc(driverbottom::CoreTools& tools) { return driverbottom::New<subFunc>(tools); }

void RegisterAll(driverbottom::CoreTools& tools) {
  tools.Register->Register("function-defn", "*", MakeMultiplyFunc(tools));
  tools.Register->Register("function-defn", "/", MakeDivFunc(tools));
  tools.Register->Register("function-defn", "+", MakeAddFunc(tools));
  tools.Register->Register("function-defn", "-", MakeSubFunc(tools));
}

}  // namespace basicmath
