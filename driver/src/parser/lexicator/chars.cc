/*
 * Converts script text between UTF-8 and code points and sorts characters into the classes that
 * drive the lexer's state changes. Decoding tries one sequence at a time and replaces each byte
 * that starts none, so it never fails. The class tests answer ASCII directly and look up other
 * letters and digits in sorted range tables. Nothing here keeps state between calls.
 */
#include "parser/lexicator/chars.h"

#include <algorithm>

#include "parser/lexicator/unicode_tables.h"

namespace lexicator {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

bool isContinuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The length of the well-formed sequence that starts at text[i] and its code point, or 0 when
// the byte at i starts none. The allowed second bytes follow the table of well-formed byte
// sequences of the Unicode standard (no overlong forms, no surrogates, nothing above U+10FFFF).
size_t decodeOne(std::string_view text, size_t i, char32_t* out) {
  // Plain char may be signed, which would make bytes from 0x80 up negative and pass them as ASCII.
  const unsigned char b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    *out = b0;
    return 1;
  }
  size_t len;
  unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
  // 0xC0 and 0xC1 are left out because they could only start overlong forms of ASCII.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    len = 2;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    len = 3;
    // E0 9F would encode a value below 0x800, and ED A0 would reach the surrogates at U+D800.
    if (b0 == 0xE0) lo = 0xA0;
    if (b0 == 0xED) hi = 0x9F;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    len = 4;
    if (b0 == 0xF0) lo = 0x90;
    if (b0 == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  // Must precede the read of text[i + 1], which may lie past the end.
  if (i + len > text.size()) return 0;
  const unsigned char b1 = static_cast<unsigned char>(text[i + 1]);
  if (b1 < lo || b1 > hi) return 0;
  // Keeps the payload bits of the lead byte: masks 0x1F, 0x0F and 0x07 for lengths 2, 3 and 4. For
  // E2 82 AC, cp goes 0x2, 0x82, 0x20AC.
  char32_t cp = b0 & (0x7F >> len);
  for (size_t j = 1; j < len; j++) {
    const unsigned char b = static_cast<unsigned char>(text[i + j]);
    if (!isContinuation(b)) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  *out = cp;
  return len;
}

}  // namespace

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t cp;
    const size_t len = decodeOne(text, i, &cp);
    if (len == 0) {
      out.push_back(kReplacement);
      // Advancing one byte lets decoding resume inside a broken sequence: E2 82 41 gives two
      // replacements, then "A".
      i++;
    } else {
      out.push_back(cp);
      i += len;
    }
  }
  return out;
}

std::string EncodeUtf8(std::u32string_view chars) {
  std::string out;
  out.reserve(chars.size());
  for (char32_t c : chars) {
    if (c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (c >> 6)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
      out.push_back(static_cast<char>(0xE0 | (c >> 12)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
      out.push_back(static_cast<char>(0xF0 | (c >> 18)));
      out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// The ranges must be ascending and disjoint for the binary search to work. If c falls in a gap,
// the range found starts above it and the lo test rejects it.
bool InTable(const CodeRangeTable& table, char32_t c) {
  const CodeRange* end = table.ranges + table.size;
  // The first range whose upper end is not below c.
  const CodeRange* r = std::lower_bound(table.ranges, end, c, [](const CodeRange& x, char32_t v) { return x.hi < v; });
  return r != end && r->lo <= c;
}

bool IsWhiteSpace(char32_t c) {
  switch (c) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return c >= 0x2000 && c <= 0x200A;
  }
}

bool IsLetter(char32_t c) {
  if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
  return InTable(kLetters, c);
}

bool IsDecimalDigit(char32_t c) {
  if (c < 0x80) return c >= '0' && c <= '9';
  return InTable(kDigits, c);
}

bool isSymbol(char32_t c) {
  switch (c) {
    case '!':
    case '$':
    case '%':
    case '&':
    case '*':
    case '+':
    case '-':
    case '/':
    case '<':
    case '=':
    case '>':
    case '|':
    case '~':
      return true;
    default:
      return false;
  }
}

// The lexer makes each of these a token of its own, whereas adjacent symbols join into one
// operator.
bool isPuncChar(char32_t c) {
  switch (c) {
    case '(':
    case ')':
    case ',':
    case ':':
    case ';':
    case '[':
    case ']':
    case '{':
    case '}':
      return true;
    default:
      return false;
  }
}

// The lexer tests for digits first, so an identifier may contain a decimal digit but not start
// with one.
bool isIdentifierChar(char32_t c) { return IsLetter(c) || IsDecimalDigit(c) || c == '_' || c == '.'; }

// Deliberately wide, so a run like 1e+5 is collected whole; the lexer then keeps the longest
// convertible prefix and lexes the rest again.
bool isNumberChar(char32_t c) { return IsDecimalDigit(c) || IsLetter(c) || c == '+' || c == '-' || c == '.'; }

}  // namespace lexicator
