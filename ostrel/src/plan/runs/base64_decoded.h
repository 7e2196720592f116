// For tests: the bytes a base64 text (standard alphabet, padded) stands for, decoded the way a
// consumer of the JSON plan would; an empty optional for text that is not base64.
#pragma once

#include <optional>
#include <string>

namespace planruns {

inline std::optional<std::string> Base64Decoded(const std::string& text) {
  static const std::string digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] == '=') {
      if (i + 2 < text.size() || (i + 1 < text.size() && text[i + 1] != '=')) return std::nullopt;
      break;
    }
    size_t digit = digits.find(text[i]);
    if (digit == std::string::npos) return std::nullopt;
    bits = bits << 6 | static_cast<unsigned>(digit);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xff);
    }
  }
  return out;
}

}  // namespace planruns
