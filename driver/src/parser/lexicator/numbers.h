// Numbers in script text.
#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

namespace lexicator {

// The value of a number text: after "0x" (when the text is longer than that) a signed 64-bit
// integer in base 16, otherwise a decimal floating-point number (digits, an optional fraction,
// an optional exponent). Fails (nullopt) when the text is not entirely consumed or the value
// overflows; a decimal value too small to represent becomes zero or a subnormal.
std::optional<double> ConvertNumber(std::string_view text);

struct NumberPrefix {
  size_t length;  // in characters
  double value;
};

// Minimum a number prefix must exceed: 2 for a run that starts with "0x", else 0.
size_t NumberMinimumLength(std::u32string_view run);
size_t NumberMinimumLength(std::string_view run);  // the same for a run of ASCII characters

// The longest prefix of a run of number characters, longer than the minimum, that
// ConvertNumber accepts; nullopt when there is none. The same answer as trying the run and then
// ever shorter prefixes, in time linear in the run: only prefixes that have the form of a number
// are considered, the value grows with the length so those that fit form an unbroken range
// (found by binary search), and only a prefix whose value lies between 1e308 and 1e309 is
// converted to learn whether it fits.
std::optional<NumberPrefix> LongestNumberPrefix(std::u32string_view run);
std::optional<NumberPrefix> LongestNumberPrefix(std::string_view run);  // a run of ASCII characters

}  // namespace lexicator
