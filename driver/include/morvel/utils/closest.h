// Hints for a name that was not found: the known names it most likely meant.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace utils {

// The known names at the smallest edit distance from name (insertions, deletions,
// substitutions and swaps of neighbours; a change of case costs nothing), when that distance is
// at most one per three characters of name, and at least one; sorted, without duplicates and
// without name itself. Empty when none is that close.
std::vector<std::string> ClosestNames(std::string_view name, const std::vector<std::string>& known);

// The phrase a hint line ends with: "did you mean A?" or "did you mean A or B?" when known names
// are close to name; otherwise "the <what> are A, B, C" (sorted, at most twelve, then "..."), or
// "there are no <what>" when known is empty.
std::string DidYouMean(std::string_view name, const std::vector<std::string>& known, std::string_view what);

}  // namespace utils
