/*
 * Converts driver values to text or number forms; a value without a text form stops, while one
 * without a number form is reported by false.
 */
#include "morvel/utils/convert.h"

#include "morvel/utils/log.h"

namespace utils {

namespace {

class f64AsNumber : public driverbottom::AsNumber {
 public:
  explicit f64AsNumber(double val) : val_(val) {}
  double F64() override { return val_; }

 private:
  double val_;
};

}  // namespace

std::pair<driverbottom::Stringer*, bool> AsStringer(const driverbottom::Value& val) {
  if (val.IsText()) return {driverbottom::New<StringerString>(val.Text()), true};
  if (auto* s = val.As<driverbottom::Stringer>()) return {s, true};
  // The stop does not return, so no result is needed here.
  StopThroughLoggerf("Cannot convert to string: %T", {val});
}

std::pair<double, bool> AsF64(const driverbottom::Value& val) {
  if (val.IsNumber()) return {val.Number(), true};
  // Integers beyond 2^53 may be rounded.
  if (val.IsInteger()) return {static_cast<double>(val.Integer()), true};
  return {0, false};
}

driverbottom::AsNumber* F64AsNumber(double f) { return driverbottom::New<f64AsNumber>(f); }

}  // namespace utils
