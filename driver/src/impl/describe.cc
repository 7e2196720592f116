// The text of `morvel --describe`: what the loaded modules register, with the help their
// Describer gives (driverbottom/describe.h).
#include <string>

#include "impl/driver.h"
#include "morvel/utils/format.h"

namespace impl {

namespace {

constexpr const char* kNoDescription = "(no description)";

// What a name registered under point is to a script writer.
std::string what(const std::string& point) {
  // A point not listed here is shown under its own name, so extension points declared by modules
  // need no entry.
  if (point == "top-level") return "top-level verb";
  if (point == "target") return "verb";
  if (point == "function-defn") return "function";
  if (point == "blank") return "kind";
  if (point == "prop-interpreter") return "property type";
  if (point == "main-args") return "main handler";
  return point;
}

const driverbottom::Help* helpOf(const DriverImpl::LoadedModule& mod, const std::string& point,
                                 const std::string& name) {
  return mod.describer != nullptr ? mod.describer->HelpFor(point, name) : nullptr;
}

// Joins the names as "a, b" for the one-line listing; their meanings appear only when a single
// name is described.
std::string propertyNames(const driverbottom::Help& help) {
  std::string names;
  for (const auto& prop : help.properties) names += (names.empty() ? "" : ", ") + prop.name;
  return names;
}

// Every line of text, indented by prefix.
std::string indented(const std::string& text, const std::string& prefix) {
  // A closing newline adds no blank line: "a\nb\n" gives two lines, as "a\nb" does, since start
  // then reaches the size. An empty line inside the text is kept and gets the prefix too.
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    out += prefix + text.substr(start, end - start) + "\n";
    start = end + 1;
  }
  return out;
}

}  // namespace

// Text is appended to out, which is not cleared first. An empty name always answers true, even
// with nothing loaded.
bool Describe(const std::vector<DriverImpl::LoadedModule*>& loaded, const std::string& name, std::string& out) {
  if (name.empty()) {
    if (loaded.empty()) out += "no module is loaded: name them with -m (e.g. -m ostrel.so -m local.so)\n";
    for (const DriverImpl::LoadedModule* mod : loaded) {
      out += mod->name + "\n";
      size_t shown = 0;
      for (const auto& [point, registered] : mod->names) {
        // Skipped before shown is counted, so a module that registers only a main handler is
        // listed as registering nothing.
        if (point == "main-args" || point == "attacher") continue;  // the plumbing, not for scripts
        const driverbottom::Help* help = helpOf(*mod, point, registered);
        shown++;
        std::string label = what(point) + " " + registered;
        out += utils::Sprintf("  %-30s %s\n", {label, help != nullptr ? help->summary : kNoDescription});
        // The 33 spaces line the properties up under the summary: 2 of indent, 30 of padded label
        // and 1 between.
        if (help != nullptr && !help->properties.empty())
          out += std::string(33, ' ') + "properties: " + propertyNames(*help) + "\n";
      }
      if (shown == 0) out += "  registers nothing that a script names\n";
    }
    return true;
  }
  bool found = false;
  for (const DriverImpl::LoadedModule* mod : loaded) {
    for (const auto& [point, registered] : mod->names) {
      // The search covers the points that the listing skips, so a main handler can be described by
      // its name. One name may match under several points or modules, and each match is written,
      // separated by an empty line.
      if (registered != name) continue;
      if (found) out += "\n";
      found = true;
      out += utils::Sprintf("%s: %s of %s\n", {name, what(point), mod->name});
      const driverbottom::Help* help = helpOf(*mod, point, registered);
      if (help == nullptr) {
        out += std::string("  ") + kNoDescription + "\n";
        // The lines below dereference help, so an entry without it has to end here.
        continue;
      }
      out += "  " + help->summary + "\n";
      if (!help->usage.empty()) out += "usage:\n" + indented(help->usage, "  ");
      if (!help->properties.empty()) {
        out += "properties:\n";
        for (const auto& prop : help->properties) out += utils::Sprintf("  %-14s %s\n", {prop.name, prop.meaning});
      }
      if (!help->details.empty()) out += indented(help->details, "  ");
    }
  }
  return found;
}

}  // namespace impl
