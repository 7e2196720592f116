/*
 * Finds the known names nearest to a mistyped one and words a hint from them. ClosestNames
 * measures candidates by edit distance and keeps those tied for nearest; DidYouMean joins them
 * into a question, or lists the known names when none is near enough.
 */
#include "morvel/utils/closest.h"

#include <algorithm>
#include <cctype>

namespace utils {

namespace {

// The cast matters because std::tolower is undefined for negative char values.
char Lower(char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); }

// The optimal-string-alignment distance, ignoring case.
size_t Distance(std::string_view a, std::string_view b) {
  const size_t n = a.size(), m = b.size();
  // d[i][j] is the distance between the first i characters of a and the first j of b.
  std::vector<std::vector<size_t>> d(n + 1, std::vector<size_t>(m + 1));
  for (size_t i = 0; i <= n; i++) d[i][0] = i;
  for (size_t j = 0; j <= m; j++) d[0][j] = j;
  for (size_t i = 1; i <= n; i++) {
    for (size_t j = 1; j <= m; j++) {
      size_t cost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // Two swapped neighbours cost one edit, so "Directroy" is 1 away from "Directory", not 2.
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) && Lower(a[i - 2]) == Lower(b[j - 1]))
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[n][m];
}

std::vector<std::string> SortedUnique(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  // std::unique removes adjacent repeats only, so the sort has to come first.
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

std::string Alternatives(const std::vector<std::string>& names, const char* last) {
  std::string text;
  for (size_t i = 0; i < names.size(); i++) {
    if (i > 0) text += i + 1 == names.size() ? last : ", ";
    text += names[i];
  }
  return text;
}

}  // namespace

std::vector<std::string> ClosestNames(std::string_view name, const std::vector<std::string>& known) {
  // A third of the length, but at least 1: nine characters allow 3 edits, five allow 1.
  const size_t limit = std::max<size_t>(1, name.size() / 3);
  size_t best = limit + 1;
  std::vector<std::string> closest;
  for (const std::string& candidate : known) {
    if (candidate == name) continue;
    // Lengths that differ by more than the limit cannot be within it.
    if (candidate.size() > name.size() + limit || name.size() > candidate.size() + limit) continue;
    size_t distance = Distance(name, candidate);
    if (distance > limit || distance > best) continue;
    // A strictly nearer name discards those found so far; an equally near one joins them.
    if (distance < best) closest.clear();
    best = distance;
    closest.push_back(candidate);
  }
  return SortedUnique(std::move(closest));
}

std::string DidYouMean(std::string_view name, const std::vector<std::string>& known, std::string_view what) {
  std::vector<std::string> closest = ClosestNames(name, known);
  if (!closest.empty()) return "did you mean " + Alternatives(closest, " or ") + "?";
  std::vector<std::string> all = SortedUnique(known);
  all.erase(std::remove(all.begin(), all.end(), std::string(name)), all.end());
  if (all.empty()) return "there are no " + std::string(what);
  constexpr size_t kListed = 12;
  // Has to be worked out before the resize, which hides that names were cut.
  bool more = all.size() > kListed;
  if (more) all.resize(kListed);
  return "the " + std::string(what) + " are " + Alternatives(all, ", ") + (more ? ", ..." : "");
}

}  // namespace utils
