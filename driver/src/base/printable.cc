/*
 * Makes text fit for one terminal line, and back again. Printable copies valid UTF-8 and writes
 * control characters and broken bytes as "\#" with three octal digits; FromPrintable reverses
 * that. Both depend on a literal "\#" being escaped too, or decoding would be ambiguous.
 */
#include "morvel/utils/printable.h"

namespace utils {

namespace {

// The length of the valid UTF-8 sequence at the start of text (which is not empty), or 0 when
// its first byte does not start one.
size_t sequenceLength(std::string_view text) {
  auto c = static_cast<unsigned char>(text[0]);
  if (c < 0x80) return 1;
  size_t length;
  unsigned point;
  // C0 and C1 are left out because they could only start overlong forms of ASCII.
  if (c >= 0xc2 && c <= 0xdf) {
    length = 2, point = c & 0x1f;
  } else if (c >= 0xe0 && c <= 0xef) {
    length = 3, point = c & 0x0f;
  } else if (c >= 0xf0 && c <= 0xf4) {
    length = 4, point = c & 0x07;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; i++) {
    auto next = static_cast<unsigned char>(text[i]);
    if ((next & 0xc0) != 0x80) return 0;
    point = point << 6 | (next & 0x3f);
  }
  // The lower bound rejects overlong forms: E0 80 AF yields point 0x2F, which must be written as
  // one byte.
  if (length == 3 && (point < 0x800 || (point >= 0xd800 && point <= 0xdfff))) return 0;
  if (length == 4 && (point < 0x10000 || point > 0x10ffff)) return 0;
  return length;
}

// Two, three and three bits make the digits: 0x1B becomes "\#033".
void escape(std::string& out, unsigned char byte) {
  out += "\\#";
  out += static_cast<char>('0' + (byte >> 6));
  out += static_cast<char>('0' + ((byte >> 3) & 7));
  out += static_cast<char>('0' + (byte & 7));
}

bool isOctal(char c) { return c >= '0' && c <= '7'; }

}  // namespace

std::string Printable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto c = static_cast<unsigned char>(text[i]);
    if (c < 0x20 || c == 0x7f || (c == '\\' && i + 1 < text.size() && text[i + 1] == '#')) {
      escape(out, c);
      i++;
      continue;
    }
    size_t length = sequenceLength(text.substr(i));
    if (length == 0) {
      escape(out, c);
      i++;
      continue;
    }
    // C2 80 to C2 9F encode the controls U+0080 to U+009F; both bytes are escaped. From C2 A0 on,
    // characters are printable.
    bool c1Control = length == 2 && c == 0xc2 && static_cast<unsigned char>(text[i + 1]) < 0xa0;
    for (size_t k = 0; k < length; k++) {
      if (c1Control) {
        escape(out, static_cast<unsigned char>(text[i + k]));
      } else {
        out += text[i + k];
      }
    }
    i += length;
  }
  return out;
}

std::string PrintableLine(std::string_view text) {
  if (text.empty() || text.back() != '\n') return Printable(text);
  return Printable(text.substr(0, text.size() - 1)) + "\n";
}

std::string FromPrintable(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); i++) {
    // A first digit up to 3 keeps the number within a byte: "\#377" is 255. Anything incomplete is
    // copied as it stands.
    if (text.compare(i, 2, "\\#") == 0 && i + 4 < text.size() && text[i + 2] >= '0' && text[i + 2] <= '3' &&
        isOctal(text[i + 3]) && isOctal(text[i + 4])) {
      out += static_cast<char>((text[i + 2] - '0') << 6 | (text[i + 3] - '0') << 3 | (text[i + 4] - '0'));
      // The loop's own i++ takes the fifth character.
      i += 4;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool IsUtf8(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    size_t length = sequenceLength(text.substr(i));
    if (length == 0) return false;
    i += length;
  }
  return true;
}

}  // namespace utils
