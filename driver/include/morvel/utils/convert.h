// Converting evaluated values to texts and numbers.
#pragma once

#include <string>
#include <utility>

#include "morvel/driverbottom/contracts.h"

namespace utils {

// A text as a value with a text form.
class StringerString : public driverbottom::Stringer {
 public:
  explicit StringerString(std::string text) : val(std::move(text)) {}
  std::string String() const override { return val; }
  std::string val;
};

// A text as a StringerString, or a value that has a text form as itself; the flag is then true.
// Anything else (absent included) stops the program through the logger with
// "Cannot convert to string: %T".
std::pair<driverbottom::Stringer*, bool> AsStringer(const driverbottom::Value& val);

// A number (float or integer) as a 64-bit float and true; anything else 0 and false.
std::pair<double, bool> AsF64(const driverbottom::Value& val);

// An AsNumber whose F64() answers f.
driverbottom::AsNumber* F64AsNumber(double f);

}  // namespace utils
