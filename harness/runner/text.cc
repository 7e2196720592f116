/*
 * Builds unified diffs and masks log timestamps. For a diff, both texts are split into lines,
 * aligned through a longest common subsequence into one list of kept, removed and added lines, and
 * that list is cut into hunks. Masking is independent of this and tests fixed character positions
 * in each line.
 */
#include "text.h"

#include <algorithm>
#include <vector>

namespace golden {

namespace {

struct Edit {
  char kind;  // ' ', '-', '+'
  std::string line;
};

std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      // The marker becomes part of the line, so "x" without a final newline differs from "x" with
      // one and the diff shows both.
      lines.push_back(text.substr(start) + "\n\\ No newline at end of file");
      break;
    }
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

// Longest common subsequence by dynamic programming; expected files are small.
std::vector<Edit> Edits(const std::vector<std::string>& a, const std::vector<std::string>& b) {
  size_t n = a.size(), m = b.size();
  // lcs[i][j] is the common length of the tails a[i..] and b[j..]. The extra row and column stay 0
  // for empty tails, and filling from the end lets the walk below run forwards.
  std::vector<std::vector<int>> lcs(n + 1, std::vector<int>(m + 1, 0));
  for (size_t i = n; i-- > 0;)
    for (size_t j = m; j-- > 0;)
      lcs[i][j] = a[i] == b[j] ? lcs[i + 1][j + 1] + 1 : std::max(lcs[i + 1][j], lcs[i][j + 1]);
  std::vector<Edit> edits;
  size_t i = 0, j = 0;
  while (i < n || j < m) {
    if (i < n && j < m && a[i] == b[j]) {
      edits.push_back({' ', a[i++]});
      j++;
    } else if (j < m && (i == n || lcs[i][j + 1] > lcs[i + 1][j])) {
      // Reached only when adding is strictly better or the old lines are used up. A tie goes to
      // removal, so a changed line prints "-5" before "+five".
      edits.push_back({'+', b[j++]});
    } else {
      edits.push_back({'-', a[i++]});
    }
  }
  return edits;
}

bool IsDigits(const std::string& s, size_t from, size_t count) {
  if (from + count > s.size()) return false;
  for (size_t i = from; i < from + count; i++)
    if (s[i] < '0' || s[i] > '9') return false;
  return true;
}

}  // namespace

std::string UnifiedDiff(const std::string& fromName, const std::string& toName, const std::string& from,
                        const std::string& to) {
  if (from == to) return "";
  std::vector<Edit> edits = Edits(SplitLines(from), SplitLines(to));
  const size_t context = 3;
  std::string out = "--- " + fromName + "\n+++ " + toName + "\n";
  size_t k = 0;
  while (k < edits.size()) {
    if (edits[k].kind == ' ') {
      k++;
      continue;
    }
    // A hunk: from `context` lines before this change to `context` lines after the last
    // change that is closer than twice the context.
    size_t begin = k >= context ? k - context : 0;
    size_t end = k;
    size_t last = k;
    while (end < edits.size()) {
      if (edits[end].kind != ' ') last = end;
      // Up to six unchanged lines between two changes keep them in one hunk; a seventh ends it, so
      // neighbouring hunks cannot overlap.
      if (end - last > 2 * context) break;
      end++;
    }
    end = std::min(edits.size(), last + context + 1);
    size_t aStart = 1, bStart = 1;
    for (size_t x = 0; x < begin; x++) {
      if (edits[x].kind != '+') aStart++;
      if (edits[x].kind != '-') bStart++;
    }
    size_t aCount = 0, bCount = 0;
    for (size_t x = begin; x < end; x++) {
      if (edits[x].kind != '+') aCount++;
      if (edits[x].kind != '-') bCount++;
    }
    out += "@@ -" + std::to_string(aStart) + "," + std::to_string(aCount) + " +" + std::to_string(bStart) + "," +
           std::to_string(bCount) + " @@\n";
    for (size_t x = begin; x < end; x++) {
      out += edits[x].kind + edits[x].line + "\n";
    }
    k = end;
  }
  return out;
}

// "2025/09/26 08:50:35 " at the start of a line becomes "<TIME> ".
std::string NormaliseTimes(const std::string& text) {
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    std::string line = text.substr(start, end - start);
    // The order of the tests matters: each digit check fails on a short line, so the separator
    // read after it is at most the terminating null at size().
    if (IsDigits(line, 0, 4) && line[4] == '/' && IsDigits(line, 5, 2) && line[7] == '/' && IsDigits(line, 8, 2) &&
        line[10] == ' ' && IsDigits(line, 11, 2) && line[13] == ':' && IsDigits(line, 14, 2) && line[16] == ':' &&
        IsDigits(line, 17, 2) && line.size() > 19 && line[19] == ' ') {
      line = "<TIME> " + line.substr(20);
    }
    out += line;
    start = end;
  }
  return out;
}

}  // namespace golden
