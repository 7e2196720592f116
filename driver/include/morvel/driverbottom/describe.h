// What a module tells a user about the names it registers (`morvel --describe`).
//
// Optional for a module. A module that has help for its names provides one object satisfying
// Describer while it registers (ProvideDriver under any name of its own, by convention
// "<module>.describe"); the driver tests each value a module provides with driverbottom::Cast
// and asks the first Describer it finds. Names without help, and every name of a module
// without a Describer, are listed with "(no description)".
//
//   static driverbottom::HelpTable help({
//       {"target", "require", {"the named environment variables must be set",
//                              "require NAME...", {}, "Checked before reality is touched."}},
//   });
//   core.Register->ProvideDriver("textkit.describe", &help);
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "morvel/driverbottom/object.h"

// The version of the contract between the driver and its modules: the contract headers under
// morvel/ as a module compiles against them. It grows when a module built against an older
// set could misbehave with this driver.
#define MORVEL_MODULE_CONTRACT_VERSION 1

namespace driverbottom {

// One property (or argument) of a registered name and what it means.
struct PropertyHelp {
  std::string name;
  std::string meaning;
};

// The help for one registered name.
struct Help {
  std::string summary;                    // one line, no full stop needed
  std::string usage;                      // how a script line uses it, e.g. `ensure Directory "n" => d`
  std::vector<PropertyHelp> properties;   // its properties, in the order a reader wants them
  std::string details;                    // further text, one or more lines (may be empty)
};

class Describer : public virtual Object {
 public:
  // The help for `name` as registered under the extension point `point`, or nullptr when there
  // is none. The answer stays valid for the life of the process.
  virtual const Help* HelpFor(const std::string& point, const std::string& name) = 0;
};

// A Describer over a fixed table; what most modules need.
class HelpTable : public Describer {
 public:
  struct Entry {
    std::string point;
    std::string name;
    Help help;
  };
  explicit HelpTable(std::vector<Entry> entries) : entries_(std::move(entries)) {}

  const Help* HelpFor(const std::string& point, const std::string& name) override {
    for (const Entry& entry : entries_)
      if (entry.point == point && entry.name == name) return &entry.help;
    return nullptr;
  }

 private:
  std::vector<Entry> entries_;
};

}  // namespace driverbottom
