#include "content/patterns.h"

#include "morvel/utils/format.h"
#include "morvel/utils/printable.h"

namespace local::content {

using driverbottom::Error;

namespace {

// The end of the class that starts at glob[i] == '[' (the index of its "]"), or npos.
size_t classEnd(std::string_view glob, size_t i) {
  size_t k = i + 1;
  if (k < glob.size() && (glob[k] == '!' || glob[k] == '^')) k++;
  if (k < glob.size() && glob[k] == ']') k++;
  for (; k < glob.size(); k++)
    if (glob[k] == ']') return k;
  return std::string_view::npos;
}

// Whether the byte c is a member of the class glob[i..end].
bool inClass(std::string_view glob, size_t i, size_t end, unsigned char c) {
  size_t k = i + 1;
  bool negated = glob[k] == '!' || glob[k] == '^';
  if (negated) k++;
  bool member = false;
  while (k < end) {
    unsigned char lo = static_cast<unsigned char>(glob[k]);
    if (k + 2 < end && glob[k + 1] == '-') {
      member = member || (lo <= c && c <= static_cast<unsigned char>(glob[k + 2]));
      k += 3;
    } else {
      member = member || lo == c;
      k++;
    }
  }
  return member != negated;
}

Error checkPattern(const std::string& text) {
  auto bad = [&](const char* why) {
    return utils::Errorf("malformed exclude pattern \"%s\": %s", {utils::Printable(text), why});
  };
  if (text.empty()) return bad("it is empty");
  if (text.find('\0') != std::string::npos) return bad("it holds a NUL byte");
  if (text == "/" || text == "//") return bad("it names no entry");
  if (text.find("//") != std::string::npos) return bad("it has an empty level (\"//\")");
  if (text.find('\\') != std::string::npos)
    return bad("a backslash is not allowed (a class such as [*] matches a wildcard character itself)");
  if (text.find("***") != std::string::npos) return bad("more than two \"*\" in a row");
  for (size_t i = 0; i < text.size(); i++) {
    if (text[i] != '[') continue;
    size_t end = classEnd(text, i);
    if (end == std::string::npos) return bad("a \"[\" is not closed by \"]\"");
    std::string_view members = std::string_view(text).substr(i + 1, end - i - 1);
    if (members.find('/') != std::string_view::npos) return bad("a class cannot hold \"/\"");
    if (members.find("[:") != std::string_view::npos) return bad("named classes such as [[:alpha:]] are not supported");
    i = end;
  }
  return Error();
}

}  // namespace

Error Patterns::Compile(const std::vector<std::string>& texts, Patterns* out) {
  Patterns p;
  for (const std::string& text : texts) {
    if (Error err = checkPattern(text)) return err;
    pattern pat;
    std::string_view glob = text;
    if (glob.front() == '/') pat.anchored = true, glob.remove_prefix(1);
    if (glob.back() == '/') pat.dirOnly = true, glob.remove_suffix(1);
    for (size_t i = 0; i < glob.size(); i++) {
      element el;
      if (glob[i] == '*') {
        bool deep = i + 1 < glob.size() && glob[i + 1] == '*';
        el.kind = deep ? element::DeepStar : element::Star;
        if (deep) i++;
      } else if (glob[i] == '?') {
        el.bytes.set();
        el.bytes.reset('/');
      } else if (glob[i] == '[') {
        size_t end = classEnd(glob, i);
        for (size_t c = 0; c < 256; c++) el.bytes[c] = c != '/' && inClass(glob, i, end, static_cast<unsigned char>(c));
        i = end;
      } else {
        el.bytes.set(static_cast<unsigned char>(glob[i]));
      }
      pat.elements.push_back(el);
    }
    p.patterns_.push_back(std::move(pat));
    p.texts_.push_back(text);
  }
  *out = std::move(p);
  return Error();
}

// Whether the pattern matches the whole of text (anchored) or the part of it after any "/"
// (not anchored). One pass of dynamic programming over the pattern's elements, from the last to
// the first, each a row over the positions of text: time linear in either length, whatever the
// pattern's stars.
bool Patterns::matches(const std::vector<element>& elements, bool anchored, std::string_view text) {
  const size_t n = text.size();
  std::vector<char> next(n + 1, 0);  // the row of the element after: whether the rest matches from t
  std::vector<char> row(n + 1, 0);
  next[n] = 1;
  for (size_t e = elements.size(); e-- > 0;) {
    const element& el = elements[e];
    for (size_t t = n + 1; t-- > 0;) {
      bool more = t < n;
      unsigned char c = more ? static_cast<unsigned char>(text[t]) : 0;
      bool m = false;
      switch (el.kind) {
        case element::Star:
          m = next[t] || (more && c != '/' && row[t + 1]);
          break;
        case element::DeepStar:
          m = next[t] || (more && row[t + 1]);
          break;
        case element::One:
          m = more && el.bytes[c] && next[t + 1];
          break;
      }
      row[t] = m;
    }
    std::swap(row, next);
  }
  if (next[0]) return true;
  if (anchored) return false;
  for (size_t t = 0; t < n; t++)
    if (text[t] == '/' && next[t + 1]) return true;
  return false;
}

bool Patterns::ExcludesEntry(std::string_view path, bool isDir) const {
  for (const pattern& p : patterns_) {
    if (p.dirOnly && !isDir) continue;
    if (matches(p.elements, p.anchored, path)) return true;
  }
  return false;
}

bool Patterns::Excludes(std::string_view path, bool isDir) const {
  if (patterns_.empty()) return false;
  for (size_t slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1))
    if (ExcludesEntry(path.substr(0, slash), true)) return true;
  return ExcludesEntry(path, isDir);
}

std::vector<std::string> Patterns::RsyncArguments() const {
  std::vector<std::string> args;
  for (const std::string& text : texts_) {
    // rsync reads "- " and "+ " at the start of an --exclude as a rule's prefix and a lone "!"
    // as clearing the list; a filter rule "- " takes the rest of its text as the pattern.
    bool prefixLike = text == "!" || text.rfind("- ", 0) == 0 || text.rfind("+ ", 0) == 0 || text.rfind("-_", 0) == 0 ||
                      text.rfind("+_", 0) == 0;
    args.push_back(prefixLike ? "--filter=- " + text : "--exclude=" + text);
  }
  return args;
}

}  // namespace local::content
