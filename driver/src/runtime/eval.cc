// Evaluating expressions for callers that need a number or a text.
#include "morvel/utils/convert.h"
#include "morvel/utils/log.h"
#include "parser/exprs/exprs.h"
#include "runtime/storage.h"

namespace runtime {

using driverbottom::Value;

Value Storage::Eval(driverbottom::Expr* expr) { return expr == nullptr ? Value() : expr->Eval(*this); }

driverbottom::AsNumber* Storage::EvalAsNumber(driverbottom::Expr* expr) {
  Value value = Eval(expr);
  if (value.IsNumber()) {
    // A number token evaluates to its own number: answer the token rather than a copy.
    auto* self = dynamic_cast<driverbottom::AsNumber*>(expr);
    if (self != nullptr && dynamic_cast<driverbottom::Number*>(expr) != nullptr) return self;
    return utils::F64AsNumber(value.Number());
  }
  if (auto* number = value.As<driverbottom::AsNumber>()) return number;
  if (auto* number = value.As<driverbottom::Number>()) return utils::F64AsNumber(number->F64());
  utils::StopThroughLoggerf("cannot convert to AsNumber: %T", {value});
}

std::pair<driverbottom::Stringer*, bool> Storage::EvalAsStringer(driverbottom::Expr* expr) {
  Value value = Eval(expr);
  if (value.IsAbsent() || driverbottom::Cast<exprs::AlwaysNil>(value.Obj()) != nullptr) return {nullptr, false};
  if (value.IsText()) return {driverbottom::New<utils::StringerString>(value.Text()), true};
  if (auto* stringer = driverbottom::Cast<driverbottom::Stringer>(value.Obj())) return {stringer, true};
  return {driverbottom::New<utils::StringerString>(utils::Sprintf("%v", {value})), true};
}

}  // namespace runtime
