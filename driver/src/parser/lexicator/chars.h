// The characters of a script line: decoding a line into code points and the character
// classes the lexer works with.
#pragma once

#include <string>
#include <string_view>

namespace lexicator {

// The code points of a UTF-8 text. Every byte that does not belong to a well-formed UTF-8
// sequence (stray continuation bytes, truncated or overlong sequences, surrogates, values
// above U+10FFFF) becomes one U+FFFD.
std::u32string DecodeUtf8(std::string_view text);
std::string EncodeUtf8(std::u32string_view chars);

// Unicode White_Space (tab, line feed, space, no-break space, the typographic spaces ...).
bool IsWhiteSpace(char32_t c);
// Unicode general category L.
bool IsLetter(char32_t c);
// Unicode general category Nd.
bool IsDecimalDigit(char32_t c);

// ! $ % & * + - / < = > | ~
bool isSymbol(char32_t c);
// ( ) , : ; [ ] { }
bool isPuncChar(char32_t c);
// A letter, a decimal digit, "_" or ".".
bool isIdentifierChar(char32_t c);
// A decimal digit, a letter, "+", "-" or ".".
bool isNumberChar(char32_t c);

}  // namespace lexicator
