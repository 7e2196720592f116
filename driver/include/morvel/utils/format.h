// The one formatter of the system: printf-like placeholders over Value arguments.
//
//   %s  a text; a value with a text form (Stringer) by that text; an error by its text
//   %d  a decimal integer (numbers are truncated toward zero)
//   %f  a number with six decimals
//   %c  one character (a code point, written as UTF-8)
//   %v  a value in its default form: a text unchanged, a number in its shortest round-trip
//       decimal form (3, 2.5, 100000, 1e+06, 1.234567e+06, 0.0001, 1e-05, +Inf, NaN), an error
//       by its text, a value with a text form by that text
//   %T  the name of the value's type
//   %%  a percent sign
// A width and the flag "-" may stand between "%" and the verb ("%3d", "%-3d"). A missing
// argument shows as "%!v(MISSING)", an unknown verb as "%!x(...)".
//
// Every message text goes through this formatter, so that a message is written once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "morvel/driverbottom/error.h"
#include "morvel/driverbottom/value.h"

namespace utils {

// One formatting argument: any value, or an error.
class Arg {
 public:
  template <class T>
    requires std::is_constructible_v<driverbottom::Value, T>
  Arg(T&& value) : value_(std::forward<T>(value)) {}
  Arg(const driverbottom::Value& value) : value_(value) {}
  Arg(const driverbottom::Error& error) : error_(error), isError_(true) {}

  const driverbottom::Value& value() const { return value_; }
  const driverbottom::Error& error() const { return error_; }
  bool isError() const { return isError_; }

 private:
  driverbottom::Value value_;
  driverbottom::Error error_;
  bool isError_ = false;
};

using Args = std::vector<Arg>;

std::string Sprintf(std::string_view format, const Args& args = {});

// Shortest round-trip decimal form of a number, as "%v" writes it.
std::string FormatNumber(double value);

// Text of a value as "%v" writes it.
std::string ValueText(const driverbottom::Value& value);

// The "%T" name of a value.
std::string TypeNameOfValue(const driverbottom::Value& value);

// An error whose text is the formatted message.
driverbottom::Error Errorf(std::string_view format, const Args& args = {});

}  // namespace utils
