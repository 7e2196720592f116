/*
 * Compares two texts line by line and writes their differences as a unified diff. UnifiedDiff
 * first settles equal and unfit texts, then splits both into lines and has edits build a script
 * that covers both texts from start to end. edits sets the common beginning and end aside and
 * gives the middle to myers, replacing it whole if the search goes over its budget. Hunks are then
 * cut from the script, whose indices lead back to the lines. Those lines are views into the
 * caller's texts, which must stay alive until the result has been put together.
 */
#include "content/diff.h"

#include <algorithm>
#include <unordered_map>
#include <vector>

#include "content/text_check.h"
#include "morvel/utils/format.h"

namespace local::content {

namespace {

enum class op { Equal, Remove, Add };

// The index that a kind does not use is set to 0, which is also a real line number, so check kind
// before reading one.
struct edit {
  op kind;
  size_t oldLine;  // index of the old line (equal, remove)
  size_t newLine;  // index of the new line (equal, add)
};

// "a\nb" gives "a\n" and "b", and an empty text gives no lines. Because the newline stays in the
// line, "b" and "b\n" compare as different, and a missing last newline shows up as a change.
std::vector<std::string_view> splitLines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    size_t end = nl == std::string_view::npos ? text.size() : nl + 1;
    lines.push_back(text.substr(start, end - start));
    start = end;
  }
  return lines;
}

// The minimal edits from a to b (Myers' greedy search, keeping each round's furthest reaches
// for the way back), appended to out with the given offsets; false, with nothing appended, when
// more than maxEdits are needed.
bool myers(const std::vector<int>& a, const std::vector<int>& b, size_t offA, size_t offB, size_t maxEdits,
           std::vector<edit>* out) {
  // Signed, because a diagonal k = x - y is negative where more lines were added than removed.
  const long n = static_cast<long>(a.size());
  const long m = static_cast<long>(b.size());
  const long max = std::min<long>(n + m, static_cast<long>(maxEdits));
  // Diagonals run from -max - 1 to max + 1, one spare at either end for the k - 1 and k + 1 reads.
  // The zeros matter: round 0 reads at(1) and so starts at x = 0.
  std::vector<long> v(static_cast<size_t>(2 * max + 3), 0);
  auto at = [&](long k) -> long& { return v[static_cast<size_t>(k + max + 1)]; };
  std::vector<std::vector<int>> trace;  // trace[d][k + d]: the furthest x on diagonal k after round d
  long found = -1;
  for (long d = 0; d <= max && found < 0; d++) {
    // Steps of two: d edits can only end on diagonals of d's parity. The neighbours at k - 1 and k
    // + 1 therefore still hold the results of round d - 1.
    for (long k = -d; k <= d; k += 2) {
      // Coming from k + 1 adds a line and keeps x; coming from k - 1 removes one and moves x on.
      // The neighbour that got further is taken, and the edges have just one.
      long x = (k == -d || (k != d && at(k - 1) < at(k + 1))) ? at(k + 1) : at(k - 1) + 1;
      long y = x - k;
      while (x < n && y < m && a[static_cast<size_t>(x)] == b[static_cast<size_t>(y)]) x++, y++;
      at(k) = x;
      if (x >= n && y >= m) found = d;
    }
    // Copies diagonals -d to d, the part of v this round can have reached, before the next round
    // overwrites it.
    trace.emplace_back(v.begin() + (max + 1 - d), v.begin() + (max + 1 + d + 1));
  }
  // out is still untouched here, which lets edits write its own replacement script.
  if (found < 0) return false;
  std::vector<edit> back;
  long x = n;
  long y = m;
  // Walks back from the end of both sides, one edit a round. For one differing line each, found is
  // 2: from (1,1) round 2 comes from (1,0), an added line, and round 1 from (0,0), a removed one.
  for (long d = found; d > 0; d--) {
    const std::vector<int>& prev = trace[static_cast<size_t>(d - 1)];
    auto pv = [&](long k) -> long { return prev[static_cast<size_t>(k + d - 1)]; };
    long k = x - y;
    // Must be the same choice as in the forward search, ties included, or the walk leaves the path
    // that was found.
    long prevK = (k == -d || (k != d && pv(k - 1) < pv(k + 1))) ? k + 1 : k - 1;
    long prevX = pv(prevK);
    long prevY = prevX - prevK;
    while (x > prevX && y > prevY) x--, y--, back.push_back({op::Equal, offA + x, offB + y});
    // With the equal lines undone, x still at prevX means that the edit moved y alone, so it added
    // a line.
    if (x == prevX)
      back.push_back({op::Add, 0, offB + prevY});
    else
      back.push_back({op::Remove, offA + prevX, 0});
    x = prevX, y = prevY;
  }
  while (x > 0 && y > 0) x--, y--, back.push_back({op::Equal, offA + x, offB + y});
  // Within each run of changes, the removed lines come before the added ones, as diff writes them.
  std::reverse(back.begin(), back.end());
  // Remove, Add, Remove, Add becomes Remove, Remove, Add, Add. Neither side's own order changes,
  // so the script still describes the same two texts.
  for (size_t i = 0; i < back.size();) {
    if (back[i].kind == op::Equal) {
      out->push_back(back[i++]);
      continue;
    }
    size_t j = i;
    while (j < back.size() && back[j].kind != op::Equal) j++;
    for (size_t q = i; q < j; q++)
      if (back[q].kind == op::Remove) out->push_back(back[q]);
    for (size_t q = i; q < j; q++)
      if (back[q].kind == op::Add) out->push_back(back[q]);
    i = j;
  }
  return true;
}

std::vector<edit> edits(const std::vector<std::string_view>& oldLines, const std::vector<std::string_view>& newLines,
                        size_t maxEdits) {
  // Shared by both sides, so that equal lines get equal numbers and the search compares ints
  // instead of text.
  std::unordered_map<std::string_view, int> ids;
  auto idsOf = [&](const std::vector<std::string_view>& lines) {
    std::vector<int> out;
    out.reserve(lines.size());
    // emplace keeps the number of a line seen before: "a", "b", "a" becomes 0, 1, 0.
    for (std::string_view line : lines) out.push_back(ids.emplace(line, static_cast<int>(ids.size())).first->second);
    return out;
  };
  std::vector<int> a = idsOf(oldLines);
  std::vector<int> b = idsOf(newLines);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) head++;
  // Counted within what head left over, so no line falls in both. For "x\n" against "x\nx\n" head
  // is 1 and tail must stay 0.
  size_t tail = 0;
  while (tail < a.size() - head && tail < b.size() - head && a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) tail++;
  std::vector<edit> out;
  for (size_t i = 0; i < head; i++) out.push_back({op::Equal, i, i});
  std::vector<int> midA(a.begin() + static_cast<long>(head), a.end() - static_cast<long>(tail));
  std::vector<int> midB(b.begin() + static_cast<long>(head), b.end() - static_cast<long>(tail));
  // Over budget, the whole middle is removed and then added. The indices start at head because the
  // middle does.
  if (!myers(midA, midB, head, head, maxEdits, &out)) {
    for (size_t i = 0; i < midA.size(); i++) out.push_back({op::Remove, head + i, 0});
    for (size_t i = 0; i < midB.size(); i++) out.push_back({op::Add, 0, head + i});
  }
  for (size_t i = 0; i < tail; i++) out.push_back({op::Equal, a.size() - tail + i, b.size() - tail + i});
  return out;
}

// With 4 lines before the hunk, a count of 3 gives "5,3", 1 gives "5" and 0 gives "4,0": an empty
// range names the line before it.
std::string range(size_t before, size_t count) {
  if (count == 0) return utils::Sprintf("%d,0", {static_cast<double>(before)});
  if (count == 1) return utils::Sprintf("%d", {static_cast<double>(before + 1)});
  return utils::Sprintf("%d,%d", {static_cast<double>(before + 1), static_cast<double>(count)});
}

// Why a side cannot be diffed, or "".
std::string unfit(std::string_view which, std::string_view text, size_t maxBytes) {
  // Size comes first, so an oversized text is not scanned for bad bytes.
  if (text.size() > maxBytes) {
    std::string bound = maxBytes % 1024 == 0 ? utils::Sprintf("%d KiB", {static_cast<double>(maxBytes / 1024)})
                                             : utils::Sprintf("%d bytes", {static_cast<double>(maxBytes)});
    return utils::Sprintf("(no diff shown: the %s text is larger than %s)\n", {std::string(which), bound});
  }
  size_t bad = FirstNonText(text);
  if (bad == std::string_view::npos) return "";
  return utils::Sprintf(text[bad] == '\0' ? "(no diff shown: the %s text holds a NUL byte)\n"
                                          : "(no diff shown: the %s text is not valid UTF-8)\n",
                        {std::string(which)});
}

}  // namespace

std::string UnifiedDiff(std::string_view oldText, std::string_view newText, const DiffOptions& options) {
  // Ahead of the fitness checks, so that equal texts give "" even when they are binary or too
  // large.
  if (oldText == newText) return "";
  if (std::string why = unfit("old", oldText, options.maxBytes); !why.empty()) return why;
  if (std::string why = unfit("new", newText, options.maxBytes); !why.empty()) return why;

  std::vector<std::string_view> oldLines = splitLines(oldText);
  std::vector<std::string_view> newLines = splitLines(newText);
  std::vector<edit> script = edits(oldLines, newLines, options.maxEdits);
  const size_t context = static_cast<size_t>(std::max(options.context, 0));

  // One entry for each line of output, so that maxLines can be applied by counting entries.
  std::vector<std::string> body;
  auto emit = [&](char mark, std::string_view line) {
    std::string text(1, mark);
    text += line;
    if (line.empty() || line.back() != '\n') {
      text += '\n';
      body.push_back(std::move(text));
      body.push_back("\\ No newline at end of file\n");
      return;
    }
    body.push_back(std::move(text));
  };
  size_t i = 0;
  while (i < script.size()) {
    if (script[i].kind == op::Equal) {
      i++;
      continue;
    }
    // A hunk: from this change to the last one whose gap to the one before is at most twice
    // the context, with the context around them.
    size_t last = i;
    // With a context of 3, six equal lines between two changes keep them in one hunk and a seventh
    // ends it.
    for (size_t j = i + 1, gap = 0; j < script.size(); j++) {
      if (script[j].kind == op::Equal) {
        if (++gap > 2 * context) break;
      } else {
        last = j, gap = 0;
      }
    }
    // Hunks cannot overlap. With a context of 3, changes at 10 and 18 have seven equal lines
    // between them: the first hunk ends before 14 and the second begins at 15.
    size_t begin = i >= context ? i - context : 0;
    size_t end = std::min(script.size(), last + 1 + context);
    // Counts the lines of either side ahead of the hunk: an added line is not in the old text, nor
    // a removed one in the new.
    size_t oldBefore = 0;
    size_t newBefore = 0;
    for (size_t q = 0; q < begin; q++) {
      if (script[q].kind != op::Add) oldBefore++;
      if (script[q].kind != op::Remove) newBefore++;
    }
    size_t oldCount = 0;
    size_t newCount = 0;
    for (size_t q = begin; q < end; q++) {
      if (script[q].kind != op::Add) oldCount++;
      if (script[q].kind != op::Remove) newCount++;
    }
    body.push_back("@@ -" + range(oldBefore, oldCount) + " +" + range(newBefore, newCount) + " @@\n");
    for (size_t q = begin; q < end; q++) {
      const edit& e = script[q];
      if (e.kind == op::Equal) emit(' ', oldLines[e.oldLine]);
      if (e.kind == op::Remove) emit('-', oldLines[e.oldLine]);
      if (e.kind == op::Add) emit('+', newLines[e.newLine]);
    }
    // What lies between last and end is equal context already written, so the search goes on
    // behind it.
    i = end;
  }

  std::string out = "--- " + options.oldLabel + "\n+++ " + options.newLabel + "\n";
  // Hunk headers and the no-newline markers count towards the limit; the two file headers do not.
  size_t shown = std::min(body.size(), options.maxLines);
  for (size_t q = 0; q < shown; q++) out += body[q];
  if (shown < body.size())
    out += utils::Sprintf("(%d more lines of the diff left out)\n", {static_cast<double>(body.size() - shown)});
  return out;
}

}  // namespace local::content
