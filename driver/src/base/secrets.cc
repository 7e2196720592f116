/*
 * Keeps a process-wide set of secret texts and replaces them with SECRET_SHOWN in whatever is
 * about to be shown. AddSecret fills the set, and the masking and asking functions first read an
 * atomic flag, so they take no lock while the set is empty. Covered does the search under the
 * mutex and returns merged byte ranges, which MaskSecrets cuts out and ContainsSecret only tests
 * for emptiness. MaskDiffSecrets builds on both but decides by whole lines and groups of changed
 * lines. A secret must be added before the text that holds it is masked, since nothing already
 * returned is changed later.
 */
#include "morvel/utils/secrets.h"

#include <algorithm>
#include <atomic>
#include <set>
#include <utility>
#include <vector>

#include "morvel/utils/thread_annotations.h"

namespace utils {

namespace {

class registry {
 public:
  void Add(std::string_view text) EXCLUDES(mu_) {
    // An empty text would be found at every position and put a mark between all the characters.
    if (text.empty()) return;
    UniqueLock lock(mu_);
    texts_.emplace(text);
    // Set after the insertion and under the lock, so a reader that sees true and then locks finds
    // the text in the set.
    any_.store(true, std::memory_order_release);
  }

  bool Any() const { return any_.load(std::memory_order_acquire); }

  // The stretches of text that secrets cover, in order, overlapping and adjacent ones merged.
  // A match that lies inside a SECRET_SHOWN already in text is no stretch: masking a masked
  // text changes nothing even when a secret is part of "(secret)".
  std::vector<std::pair<size_t, size_t>> Covered(std::string_view text) EXCLUDES(mu_) {
    std::vector<size_t> shown;
    for (size_t at = text.find(SECRET_SHOWN); at != std::string_view::npos; at = text.find(SECRET_SHOWN, at + 1))
      shown.push_back(at);
    // With the secret "e" and the text "s(secret)", the mark covers bytes 1 to 9 and the matches
    // at 3 and 6 fall inside it, so both are dropped.
    auto insideShown = [&](size_t start, size_t end) {
      for (size_t at : shown)
        if (start >= at && end <= at + SECRET_SHOWN.size()) return true;
      return false;
    };
    std::vector<std::pair<size_t, size_t>> found;
    {
      UniqueLock lock(mu_);
      for (const std::string& secret : texts_)
        for (size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + 1))
          if (!insideShown(at, at + secret.size())) found.emplace_back(at, at + secret.size());
    }
    // Matches arrive grouped by secret; the merge below compares only with the last stretch and so
    // needs them ordered by start.
    std::sort(found.begin(), found.end());
    std::vector<std::pair<size_t, size_t>> merged;
    for (const auto& stretch : found) {
      // Ends are exclusive, so "<=" also joins neighbours: in "xyzz" the secrets "xy" (0 to 2) and
      // "zz" (2 to 4) become 0 to 4 and get one mark.
      if (!merged.empty() && stretch.first <= merged.back().second) {
        // A stretch may lie wholly inside the previous one, so its end must not shorten the merged
        // range.
        merged.back().second = std::max(merged.back().second, stretch.second);
      } else {
        merged.push_back(stretch);
      }
    }
    return merged;
  }

  // True when text is a proper prefix of a secret that ends at a path boundary. For "/srv/root",
  // both "/srv" and "/srv/" match, but "/srv/ro" does not, because the next character is "o".
  bool LeadsToSecretPath(std::string_view text) EXCLUDES(mu_) {
    if (text.empty()) return false;
    UniqueLock lock(mu_);
    for (const std::string& secret : texts_)
      if (secret.size() > text.size() && secret.compare(0, text.size(), text) == 0 &&
          (secret[text.size()] == '/' || text.back() == '/'))
        return true;
    return false;
  }

  void Forget() EXCLUDES(mu_) {
    UniqueLock lock(mu_);
    texts_.clear();
    any_.store(false, std::memory_order_release);
  }

 private:
  Mutex mu_;
  std::set<std::string, std::less<>> texts_ GUARDED_BY(mu_);
  std::atomic<bool> any_{false};
};

// Made on first use and never destroyed, so that a log line written while the process exits
// still finds it.
registry& secrets() {
  static auto* kept = new registry();
  return *kept;
}

}  // namespace

void AddSecret(std::string_view text) { secrets().Add(text); }

bool AnySecrets() { return secrets().Any(); }

std::string MaskSecrets(std::string_view text) {
  if (!secrets().Any()) return std::string(text);
  std::vector<std::pair<size_t, size_t>> covered = secrets().Covered(text);
  if (covered.empty()) return std::string(text);
  std::string out;
  // Everything before done has been copied or masked; this relies on the stretches being sorted
  // and disjoint.
  size_t done = 0;
  for (const auto& [start, end] : covered) {
    out.append(text.substr(done, start - done));
    out.append(SECRET_SHOWN);
    done = end;
  }
  out.append(text.substr(done));
  return out;
}

bool ContainsSecret(std::string_view text) { return secrets().Any() && !secrets().Covered(text).empty(); }

bool TellsOfSecret(std::string_view text) { return ContainsSecret(text) || (secrets().Any() && secrets().LeadsToSecretPath(text)); }

std::string MaskDiffSecrets(std::string_view diff) {
  if (!secrets().Any()) return std::string(diff);
  std::vector<std::string_view> lines;
  for (size_t start = 0; start < diff.size();) {
    size_t end = diff.find('\n', start);
    // The newline stays with its line, so joining the lines gives the diff back byte for byte,
    // with or without a final newline.
    end = end == std::string_view::npos ? diff.size() : end + 1;
    lines.push_back(diff.substr(start, end - start));
    start = end;
  }
  auto isHeader = [](std::string_view line) {
    return line.rfind("--- ", 0) == 0 || line.rfind("+++ ", 0) == 0 || line.rfind("@@ ", 0) == 0;
  };
  auto isChange = [&](std::string_view line) {
    return !line.empty() && (line[0] == '-' || line[0] == '+') && !isHeader(line);
  };
  // Keeps the first character and the newline, so the result still reads as a diff with the same
  // number of lines. The line must not be empty.
  auto shown = [](std::string_view line) {
    std::string out(1, line[0]);
    out.append(SECRET_SHOWN);
    if (line.back() == '\n') out += '\n';
    return out;
  };
  std::string out;
  for (size_t i = 0; i < lines.size();) {
    if (!isChange(lines[i])) {
      bool maskedWhole = !isHeader(lines[i]) && !lines[i].empty() && lines[i][0] == ' ' && ContainsSecret(lines[i]);
      out += maskedWhole ? shown(lines[i]) : MaskSecrets(lines[i]);
      i++;
      continue;
    }
    // A change goes on across the note "\ No newline at end of file" that may follow its last
    // '-' line: the '+' lines after it belong to the same change.
    auto inChange = [&](std::string_view line) { return isChange(line) || (!line.empty() && line[0] == '\\'); };
    // The whole change is scanned before any of it is written, because a secret in a later "+"
    // line also hides the "-" lines above it: the old value may be a secret nobody added.
    size_t end = i;
    bool secret = false;
    for (; end < lines.size() && inChange(lines[end]); end++) secret = secret || ContainsSecret(lines[end]);
    for (; i < end; i++) {
      if (!isChange(lines[i])) {
        out += MaskSecrets(lines[i]);
        continue;
      }
      bool whole = secret && (lines[i][0] == '-' || ContainsSecret(lines[i]));
      out += whole ? shown(lines[i]) : lines[i];
    }
  }
  return out;
}

void ForgetSecretsForTests() { secrets().Forget(); }

}  // namespace utils
