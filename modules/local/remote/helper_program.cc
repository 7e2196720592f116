#include "remote/helper_program.h"

#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace remote {

namespace {

// helper.sh as its parts, each part's lines compacted. The file's layout is what this reads:
// functions begin at the start of a line with "NAME() {" and end with a line "}" (or on their
// first line), the steps are the cases of one "case $step in" at the start of a line, each
// case begins at the start of a line with "NAME)" and the case statement ends with "esac"
// there. No line inside a quoted text of the helper starts with "#" or depends on its
// indentation, so that comments and indentation can be left out anywhere.
struct helperParts {
  struct part {
    std::string function;  // the name it defines, or empty for lines outside functions
    std::string text;
  };
  std::vector<part> before;                  // everything before the case statement, in order
  std::string caseLine;                      // the case statement's first line
  std::map<std::string, std::string> steps;  // each case by its name ("*": an unknown step)
  std::string after;                         // "esac" and what follows it
  bool whole = false;                        // the layout above was found
};

bool IsNameChar(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The name at the start of line before suffix ("examine" of "examine)"), or empty.
std::string LeadingName(std::string_view line, std::string_view suffix) {
  size_t end = 0;
  while (end < line.size() && (IsNameChar(line[end]) || (end > 0 && line[end] == '-'))) end++;
  if (end == 0 || line.substr(end, suffix.size()) != suffix) return "";
  return std::string(line.substr(0, end));
}

// Whether word occurs in text with no name character on either side.
bool Mentions(const std::string& text, const std::string& word) {
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
    const size_t end = at + word.size();
    if ((at == 0 || !IsNameChar(text[at - 1])) && (end == text.size() || !IsNameChar(text[end]))) return true;
  }
  return false;
}

helperParts Parse(std::string_view program) {
  helperParts parts;
  enum { kBefore, kFunction, kSteps, kAfter } where = kBefore;
  std::string* into = nullptr;  // the text the next kept line goes to
  bool continued = false;       // the last kept line ended with a backslash
  auto keep = [&](std::string_view line) {
    if (!continued) {
      const size_t first = line.find_first_not_of(" \t");
      if (first == std::string_view::npos || line[first] == '#') return;
      line.remove_prefix(first);
    }
    into->append(line);
    into->push_back('\n');
    continued = !line.empty() && line.back() == '\\';
  };
  while (!program.empty()) {
    const size_t newline = program.find('\n');
    const std::string_view line = program.substr(0, newline);
    program.remove_prefix(newline == std::string_view::npos ? program.size() : newline + 1);
    if (continued) {
      keep(line);
      continue;
    }
    switch (where) {
      case kBefore:
        if (line == "case $step in") {
          parts.caseLine = std::string(line) + "\n";
          where = kSteps;
          into = nullptr;
          continue;
        }
        if (std::string name = LeadingName(line, "() {"); !name.empty()) {
          parts.before.push_back({name, ""});
          into = &parts.before.back().text;
          keep(line);
          if (line.back() != '}') where = kFunction;
          continue;
        }
        if (parts.before.empty() || !parts.before.back().function.empty()) parts.before.push_back({"", ""});
        into = &parts.before.back().text;
        keep(line);
        continue;
      case kFunction:
        keep(line);
        if (line == "}") where = kBefore;
        continue;
      case kSteps:
        if (line == "esac") {
          where = kAfter;
          into = &parts.after;
          keep(line);
          continue;
        }
        if (line == "*)") {
          into = &parts.steps["*"];
        } else if (std::string name = LeadingName(line, ")"); !name.empty() && name.size() + 1 == line.size()) {
          into = &parts.steps[name];
        }
        if (into == nullptr) return helperParts();
        keep(line);
        continue;
      case kAfter:
        keep(line);
        continue;
    }
  }
  parts.whole = where == kAfter && parts.steps.count("*") == 1;
  return parts;
}

// The functions that step's case calls, or the lines outside functions call, directly or
// through one another.
std::set<std::string> Called(const helperParts& parts, const std::string& step) {
  std::set<std::string> called;
  std::vector<const std::string*> scanned = {&parts.steps.at(step)};
  for (const helperParts::part& part : parts.before)
    if (part.function.empty()) scanned.push_back(&part.text);
  for (bool grew = true; grew;) {
    grew = false;
    for (const helperParts::part& part : parts.before) {
      if (part.function.empty() || called.count(part.function) != 0) continue;
      for (const std::string* text : scanned) {
        if (!Mentions(*text, part.function)) continue;
        called.insert(part.function);
        scanned.push_back(&part.text);
        grew = true;
        break;
      }
    }
  }
  return called;
}

// The program of step: the lines outside functions, the functions it calls, its case and the
// unknown step's; of every function and case when step is empty.
std::string Assemble(const helperParts& parts, const std::string& step) {
  const bool whole = step.empty();
  const std::set<std::string> called = whole ? std::set<std::string>() : Called(parts, step);
  std::string program;
  for (const helperParts::part& part : parts.before)
    if (whole || part.function.empty() || called.count(part.function) != 0) program += part.text;
  program += parts.caseLine;
  for (const auto& [name, text] : parts.steps)
    if (name != "*" && (whole || name == step)) program += text;
  program += parts.steps.at("*");
  program += parts.after;
  return program;
}

struct stepPrograms {
  std::map<std::string, std::string> byStep;
  std::string whole;  // every part, for a step the helper does not know
};

stepPrograms Build() {
  stepPrograms programs;
  const helperParts parts = Parse(kHelperProgram);
  if (!parts.whole) {
    programs.whole = kHelperProgram;
    return programs;
  }
  programs.whole = Assemble(parts, "");
  for (const auto& entry : parts.steps)
    if (entry.first != "*") programs.byStep[entry.first] = Assemble(parts, entry.first);
  return programs;
}

}  // namespace

const std::string& StepProgram(const std::string& step) {
  // Made on first use (thread-safe) and only read after.
  static const stepPrograms programs = Build();
  auto found = programs.byStep.find(step);
  return found == programs.byStep.end() ? programs.whole : found->second;
}

}  // namespace remote
