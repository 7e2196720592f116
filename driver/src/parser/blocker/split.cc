// Leading white space of a line, encoded one letter per character.
#include <cstdint>

#include "parser/blocker/blocker.h"

namespace blocker {

namespace {

// The letter for a character with the Unicode White_Space property, or 0 for any other.
char mapSpace(uint32_t c) {
  if (c == 9) return 'T';
  if (c == 32) return 'S';
  bool white = (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
               c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
  return white ? 'U' : 0;
}

// Decodes the UTF-8 character at txt[i]; answers it and its length in bytes. Invalid or cut
// sequences answer U+FFFD for one byte (never white space).
std::pair<uint32_t, size_t> decodeAt(const std::string& txt, size_t i) {
  auto byte = [&](size_t k) { return static_cast<unsigned char>(txt[k]); };
  unsigned char b = byte(i);
  if (b < 0x80) return {b, 1};
  size_t len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || i + len > txt.size()) return {0xFFFD, 1};
  uint32_t c = len == 2 ? b & 0x1F : len == 3 ? b & 0x0F : b & 0x07;
  for (size_t k = 1; k < len; ++k) {
    if ((byte(i + k) & 0xC0) != 0x80) return {0xFFFD, 1};
    c = (c << 6) | (byte(i + k) & 0x3F);
  }
  bool overlong = (len == 3 && c < 0x800) || (len == 4 && c < 0x10000);
  if (overlong || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {0xFFFD, 1};
  return {c, len};
}

}  // namespace

std::pair<std::string, std::string> Split(const std::string& txt) {
  std::string ind;
  size_t i = 0;
  while (i < txt.size()) {
    auto [c, len] = decodeAt(txt, i);
    char letter = mapSpace(c);
    if (letter == 0) break;
    ind.push_back(letter);
    i += len;
  }
  return {ind, txt.substr(i)};
}

}  // namespace blocker
