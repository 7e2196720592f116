// Code point ranges of Unicode character classes, generated from the Unicode database
// (gen_unicode_tables.py writes unicode_tables.cc).
#pragma once

#include <cstddef>

namespace lexicator {

struct CodeRange {
  char32_t lo;
  char32_t hi;  // inclusive
};

// Ranges in ascending order, disjoint and not adjacent.
struct CodeRangeTable {
  const CodeRange* ranges;
  size_t size;
};

extern const CodeRangeTable kLetters;  // general category L (Lu, Ll, Lt, Lm, Lo)
extern const CodeRangeTable kDigits;   // general category Nd

bool InTable(const CodeRangeTable& table, char32_t c);

}  // namespace lexicator
