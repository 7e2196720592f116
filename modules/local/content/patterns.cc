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
  bool negated = false;
  if (glob[k] == '!' || glob[k] == '^') negated = true, k++;
  bool member = false;
  bool first = true;
  while (k < end || (first && k == end)) {
    unsigned char lo = static_cast<unsigned char>(glob[k]);
    if (k + 2 < end && glob[k + 1] == '-') {
      unsigned char hi = static_cast<unsigned char>(glob[k + 2]);
      if (lo <= c && c <= hi) member = true;
      k += 3;
    } else {
      if (lo == c) member = true;
      k++;
    }
    first = false;
  }
  return member != negated;
}

// Whether glob matches all of text: "*" stays within a level, "**" crosses levels.
bool globMatch(std::string_view glob, std::string_view text) {
  size_t g = 0;
  size_t t = 0;
  while (g < glob.size()) {
    char c = glob[g];
    if (c == '*') {
      bool deep = g + 1 < glob.size() && glob[g + 1] == '*';
      std::string_view rest = glob.substr(g + (deep ? 2 : 1));
      for (size_t k = t;; k++) {
        if (globMatch(rest, text.substr(k))) return true;
        if (k == text.size() || (!deep && text[k] == '/')) return false;
      }
    }
    if (t == text.size()) return false;
    if (c == '?') {
      if (text[t] == '/') return false;
      g++, t++;
    } else if (c == '[') {
      size_t end = classEnd(glob, g);
      if (text[t] == '/' || !inClass(glob, g, end, static_cast<unsigned char>(text[t]))) return false;
      g = end + 1, t++;
    } else {
      if (c != text[t]) return false;
      g++, t++;
    }
  }
  return t == text.size();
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
    if (members.find("[:") != std::string_view::npos)
      return bad("named classes such as [[:alpha:]] are not supported");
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
    pat.glob = std::string(glob);
    p.patterns_.push_back(std::move(pat));
    p.texts_.push_back(text);
  }
  *out = std::move(p);
  return Error();
}

bool Patterns::ExcludesEntry(std::string_view path, bool isDir) const {
  for (const pattern& p : patterns_) {
    if (p.dirOnly && !isDir) continue;
    if (p.anchored) {
      if (globMatch(p.glob, path)) return true;
      continue;
    }
    // The last levels of the path, from the whole of it to its last name.
    for (size_t start = 0;;) {
      if (globMatch(p.glob, path.substr(start))) return true;
      size_t slash = path.find('/', start);
      if (slash == std::string_view::npos) break;
      start = slash + 1;
    }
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
    bool prefixLike = text == "!" || text.rfind("- ", 0) == 0 || text.rfind("+ ", 0) == 0 ||
                      text.rfind("-_", 0) == 0 || text.rfind("+_", 0) == 0;
    args.push_back(prefixLike ? "--filter=- " + text : "--exclude=" + text);
  }
  return args;
}

}  // namespace local::content
