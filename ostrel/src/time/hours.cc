/*
 * Turns a script's "<nn> hours" into a TimeOf, an expression node that carries a whole count and a
 * unit. ReduceExpr checks the operands, reads the number as a double and passes it through
 * WholeNumber, so the count is truncated and clamped before it is stored. A failed check is
 * reported and answered with null.
 */
#include <cmath>
#include <limits>

#include "morvel/utils/format.h"
#include "time/time.h"

namespace coretime {

driverbottom::Function* MakeHoursFunc(corebottom::Tools* tools) { return driverbottom::New<HoursFunc>(tools); }

// Only a number literal may stand before hours; anything else is a script error reported at
// the operand, and the expression fails to parse.
driverbottom::Expr* HoursFunc::ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                          const driverbottom::Exprs& after) {
  errorsink::ErrorRepI* reporter = tools->Reporter();
  if (before.size() != 1 || !after.empty()) {
    const driverbottom::Location* at = me->Loc();
    reporter->Report(at == nullptr ? 0 : at->Offset, "<nn> hours");
    return nullptr;
  }
  driverbottom::Expr* operand = before[0];
  double value;
  if (auto* number = dynamic_cast<driverbottom::Number*>(operand)) {
    value = number->F64();
  } else if (auto* asNumber = dynamic_cast<driverbottom::AsNumber*>(operand)) {
    value = asNumber->F64();
  } else {
    const driverbottom::Location* at = operand->Loc() != nullptr ? operand->Loc() : me->Loc();
    reporter->ReportAtf(at, "not implemented: not-const hours");
    return nullptr;
  }
  // The operand is kept as the source of the location, so the TimeOf reports the number's place
  // and not that of the word hours.
  return driverbottom::New<TimeOf>(operand, WholeNumber(value), "HOURS");
}

int64_t WholeNumber(double value) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(value)) return 0;
  // 2^63 is exactly representable; every double below it converts without overflow.
  constexpr double limit = 9223372036854775808.0;
  if (value >= limit) return std::numeric_limits<int64_t>::max();
  // Strictly less, because -2^63 itself fits in int64_t and may go on to the cast.
  if (value < -limit) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(std::trunc(value));
}

std::string TimeOf::String() const {
  const driverbottom::Location* at = from->Loc();
  std::string where = at == nullptr ? "<no loc>" : at->String();
  return utils::Sprintf("%s Time[%d,%s]", {where, number, unit});
}

std::string TimeOf::ShortDescription() { return utils::Sprintf("TimeOf[%d %s]", {number, unit}); }

void TimeOf::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("TimeOf");
  writer.AttrsWhere(this);
  writer.TextAttr("number", utils::Sprintf("%d", {number}));
  writer.TextAttr("unit", unit);
  writer.EndAttrs();
}

}  // namespace coretime
