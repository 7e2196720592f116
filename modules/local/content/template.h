// Templates: a text with placeholders that are replaced by named values, and nothing else (no
// conditions, loops or filters).
//
// A placeholder is "{{", optional spaces or tabs, a name, optional spaces or tabs, and "}}",
// all on one line: "{{ port }}", "{{server.name}}". A name starts with an ASCII letter or "_"
// and goes on with ASCII letters, digits, "_" and "."; it names a value the script gives. The
// one other form is "{{ "{{" }}", which writes a literal "{{". Everywhere else the text is
// copied byte for byte, including a "}}" or a single "{" or "}" (as nginx, systemd units and
// shell scripts have them). A template must be valid UTF-8 without a NUL byte.
//
// Every message names the template's file and the line in it ("site.conf.tmpl:12: ..."), and
// never holds a value's text, so that a secret value cannot reach an error report.
#pragma once

#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "morvel/driverbottom/error.h"

namespace local::content {

// One placeholder of a template, where it stands.
struct Placeholder {
  std::string name;
  int line = 0;  // 1 for the template's first line
};

// What a rendering produced: the text, and the names of the values it substituted (each once,
// sorted), so that a caller marks the text secret when one of them was.
struct Rendering {
  std::string text;
  std::set<std::string> used;
};

class Template {
 public:
  // The template of text, read from file (the name used in messages). An error, at its line,
  // for a malformed placeholder, a NUL byte or text that is not valid UTF-8.
  static driverbottom::Error Parse(std::string file, std::string_view text, Template* out);

  const std::string& File() const { return file_; }
  // Every placeholder in the order of the text (a name used twice is listed twice); the
  // literal "{{" form is not one.
  const std::vector<Placeholder>& Placeholders() const { return placeholders_; }

  // The problems of rendering with values of these names, in order: each placeholder without a
  // value, at its first line; then each name the template never uses. Empty when it renders.
  std::vector<driverbottom::Error> Check(const std::set<std::string>& names) const;

  // The text with every placeholder replaced by its value. The first problem Check gives for
  // the names of values is the error.
  driverbottom::Error Render(const std::map<std::string, std::string>& values, Rendering* out) const;

 private:
  // The text between placeholders; pieces_[i] comes before placeholders_[i], and the last
  // piece follows the last placeholder.
  std::string file_;
  std::vector<std::string> pieces_;
  std::vector<Placeholder> placeholders_;
};

}  // namespace local::content
