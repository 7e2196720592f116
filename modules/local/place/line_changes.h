// What one line changed in this run, machine by machine: the record a Command's `when` reads.
//
// A kind keeps one LineChanges per line (for the whole run) and hands it to its Place's Act and
// PlanEntry, which mark each machine (by its index in the place) where the line's act changed
// something, or where its plan says it would; a copy into the line's value marks the machines
// where it wrote a file (NoteCopyChanges below). The line's values offer the record through
// ChangingValue, so that `when <- [conf]` finds the line that presented conf. Everything here
// is used on the program's one thread.
#pragma once

#include <string>
#include <vector>

#include "morvel/driverbottom/contracts.h"
#include "ostrel/corebottom/files.h"
#include "ostrel/corebottom/plan.h"

namespace local {

class Place;

class LineChanges {
 public:
  // line names it as a plan's reasons do: "Directory conf".
  explicit LineChanges(std::string line) : line_(std::move(line)) {}

  const std::string& Line() const { return line_; }

  // The line changed something on machine (run), or its plan says it would (plan).
  void Changed(size_t machine) { Set(changed_, machine); }
  void WouldChange(size_t machine) { Set(planned_, machine); }
  bool HasChanged(size_t machine) const { return Get(changed_, machine); }
  bool WillChange(size_t machine) const { return Get(planned_, machine); }

 private:
  static void Set(std::vector<bool>& marks, size_t i) {
    if (marks.size() <= i) marks.resize(i + 1);
    marks[i] = true;
  }
  static bool Get(const std::vector<bool>& marks, size_t i) { return i < marks.size() && marks[i]; }

  std::string line_;
  std::vector<bool> changed_;
  std::vector<bool> planned_;
};

// The capability of a value a line of this module presents: the place its line acts on and the
// record of what it changed there (null: a line that never changes anything, such as a find).
class ChangingValue : public virtual driverbottom::Object {
 public:
  virtual Place* ChangePlace() = 0;
  virtual LineChanges* Changes() = 0;
};

// A copy into a line's directory counts as a change of the line on each machine where it wrote
// at least one file (a mode set or a leftover removed alone does not). These wrap the
// destination a copy pours into, and its planning form, and mark changes where the copy
// (planned: its plan) writes a file. dest was just made for place (BeginCopyInto,
// BeginGroupCopyInto, or their planning forms).
corebottom::FileDest* NoteCopyChanges(corebottom::FileDest* dest, Place* place, LineChanges* changes);
corebottom::PlanningDest* NotePlannedCopyChanges(corebottom::PlanningDest* dest, Place* place, LineChanges* changes);

}  // namespace local
