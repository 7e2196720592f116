/*
 * Splits a template into literal pieces and named placeholders, and joins them again with values
 * in between. Parse scans the text once; Check compares the placeholder names with the names of
 * the values; Render calls Check before it joins anything, so each placeholder has a value by
 * then. Parse and Render build their result in a local and move it to out at the end, so an error
 * leaves out as it was.
 */
#include "content/template.h"

#include "content/text_check.h"
#include "morvel/utils/format.h"
#include "morvel/utils/printable.h"

namespace local::content {

using driverbottom::Error;

namespace {

constexpr std::string_view kLiteralOpen = "\"{{\"";

bool nameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool nameChar(char c) { return nameStart(c) || (c >= '0' && c <= '9') || c == '.'; }

bool isName(std::string_view s) {
  if (s.empty() || !nameStart(s[0])) return false;
  for (char c : s)
    if (!nameChar(c)) return false;
  return true;
}

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

}  // namespace

Error Template::Parse(std::string file, std::string_view text, Template* out) {
  std::string shown = utils::Printable(file);
  // Checked before the scan, which can then go byte by byte: in valid UTF-8 no byte of a longer
  // character equals "{", "}" or a newline.
  size_t bad = FirstNonText(text);
  if (bad != std::string_view::npos)
    return utils::Errorf(
        text[bad] == '\0' ? "%s:%d: the template holds a NUL byte" : "%s:%d: the template is not valid UTF-8 text",
        {shown, LineOf(text, bad)});
  Template t;
  t.file_ = std::move(file);
  std::string piece;
  int line = 1;
  size_t i = 0;
  while (i < text.size()) {
    char c = text[i];
    // Counts every newline, because the jump past a placeholder never crosses one: its "}}" is on
    // the same line.
    if (c == '\n') line++;
    if (c != '{' || i + 1 >= text.size() || text[i + 1] != '{') {
      piece += c;
      i++;
      continue;
    }
    size_t eol = text.find('\n', i);
    if (eol == std::string_view::npos) eol = text.size();
    // The nearest "}}" closes the placeholder: "{{{ a }}}" gives the inner text "{ a", which is
    // not a name.
    size_t close = text.substr(0, eol).find("}}", i + 2);
    if (close == std::string_view::npos)
      return utils::Errorf(
          "%s:%d: a placeholder \"{{\" is not closed by \"}}\" on its line (a literal \"{{\" is written {{ \"{{\" }})",
          {shown, line});
    std::string_view inner = trimBlanks(text.substr(i + 2, close - i - 2));
    if (inner == kLiteralOpen) {
      // Added to the current piece, not pushed as its own, which would shift the pairing of
      // pieces_ and placeholders_.
      piece += "{{";
    } else if (isName(inner)) {
      // Pushed even when empty, to keep one piece before each placeholder: "{{a}}{{b}}" ends with
      // three empty pieces and two placeholders.
      t.pieces_.push_back(std::move(piece));
      piece.clear();
      t.placeholders_.push_back(Placeholder{std::string(inner), line});
    } else if (inner.empty()) {
      return utils::Errorf("%s:%d: an empty placeholder \"{{}}\"", {shown, line});
    } else {
      return utils::Errorf(
          "%s:%d: malformed placeholder \"{{%s}}\": a name starts with a letter or \"_\" and holds letters, digits, "
          "\"_\" and \".\"",
          {shown, line, utils::Printable(text.substr(i + 2, close - i - 2))});
    }
    i = close + 2;
  }
  t.pieces_.push_back(std::move(piece));
  *out = std::move(t);
  return Error();
}

std::vector<Error> Template::Check(const std::set<std::string>& names) const {
  std::string shown = utils::Printable(file_);
  std::vector<Error> problems;
  std::set<std::string> seen;
  for (const Placeholder& p : placeholders_) {
    // Only the first use of a name is reported, but seen collects them all for the second loop.
    if (!seen.insert(p.name).second) continue;
    if (!names.count(p.name))
      problems.push_back(utils::Errorf("%s:%d: the placeholder \"%s\" has no value", {shown, p.line, p.name}));
  }
  // These names come from the caller and may hold any bytes, hence Printable; a placeholder's name
  // has passed isName and is plain ASCII.
  for (const std::string& name : names)
    if (!seen.count(name))
      problems.push_back(utils::Errorf("%s: the value \"%s\" is given but the template never uses it",
                                       {shown, utils::Printable(name)}));
  return problems;
}

Error Template::Render(const std::map<std::string, std::string>& values, Rendering* out) const {
  std::set<std::string> names;
  for (const auto& [name, value] : values) names.insert(name);
  std::vector<Error> problems = Check(names);
  if (!problems.empty()) return problems.front();
  std::string shown = utils::Printable(file_);
  Rendering r;
  for (size_t i = 0; i < placeholders_.size(); i++) {
    const Placeholder& p = placeholders_[i];
    // at() cannot throw here, since Check has found a value for each placeholder.
    const std::string& value = values.at(p.name);
    // used also serves as the record of values already checked, so a repeated name is checked
    // once, at its first line.
    if (!r.used.count(p.name)) {
      size_t bad = FirstNonText(value);
      if (bad != std::string::npos)
        return utils::Errorf(value[bad] == '\0' ? "%s:%d: the value of \"%s\" holds a NUL byte"
                                                : "%s:%d: the value of \"%s\" is not valid UTF-8 text",
                             {shown, p.line, p.name});
      r.used.insert(p.name);
    }
    r.text += pieces_[i];
    r.text += value;
  }
  // Parse pushes a last piece even for an empty text, so back() exists in any parsed template.
  r.text += pieces_.back();
  *out = std::move(r);
  return Error();
}

}  // namespace local::content
