// Whether bytes are text, as templates and diffs take it: valid UTF-8 without a NUL byte.
#pragma once

#include <cstddef>
#include <string_view>

namespace local::content {

// The offset of the first byte that keeps text from being text (a NUL, or a byte that is not
// part of a well-formed UTF-8 sequence: a stray continuation, a truncated or overlong
// sequence, a surrogate, a value above U+10FFFF); npos when there is none.
size_t FirstNonText(std::string_view text);

// The 1-based line of the byte at offset (the count of newlines before it, plus one).
int LineOf(std::string_view text, size_t offset);

}  // namespace local::content
