// Texts from outside the program (file names, paths, what a remote machine answered) as they
// are printed on lines that people and programs read: a name can never end a line early,
// forge another one, or send a control sequence to a terminal.
//
// The escape form is "\#" and the byte's value in three octal digits ("\#012" for a newline).
// Printable writes that form for
//   - every control character: the bytes 0x00-0x1f and 0x7f, and the C1 controls U+0080-U+009F
//     (both bytes of their UTF-8 form, "\#302\#233" for U+009B);
//   - every byte that is not part of a valid UTF-8 sequence (a stray continuation byte, a
//     truncated, overlong or surrogate sequence, a value above U+10FFFF);
//   - a backslash that is followed by "#", so that "\#" in the output always starts an escape.
// Everything else, valid UTF-8 included, is kept byte for byte; a text without any of the
// above comes back unchanged. FromPrintable undoes it exactly.
#pragma once

#include <string>
#include <string_view>

namespace utils {

std::string Printable(std::string_view text);

// Printable for a line of output: a newline that ends text is kept as it is, every other one
// is escaped.
std::string PrintableLine(std::string_view text);

// The bytes a Printable form stands for: every "\#" with three octal digits (of a value up to
// 0377) is that byte; everything else is itself.
std::string FromPrintable(std::string_view text);

// Whether text is valid UTF-8 throughout (what a JSON string can hold).
bool IsUtf8(std::string_view text);

}  // namespace utils
