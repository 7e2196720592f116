// The owner and group properties that Directory, File, PolicyFile and Link share: read from the
// line, looked up on each machine, turned into the attributes a machine is asked to give, and
// planned from the same answers.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "morvel/utils/thread_annotations.h"
#include "ostrel/corebottom/core.h"
#include "ostrel/corebottom/plan.h"
#include "place/machine.h"

namespace local {

class Place;

// What a line says of owners: the texts of owner and group (a name or a number; empty: not set).
struct OwnerNames {
  std::string owner;
  std::string group;
  bool Any() const { return !owner.empty() || !group.empty(); }
};

// Evaluates the owner and group expressions (either may be null) of the line "KIND NAME";
// reports a value that is not a text, is empty, holds a NUL, a ":" or a space at the expression.
bool EvalOwnerNames(corebottom::Tools* tools, driverbottom::Expr* owner, driverbottom::Expr* group,
                    const std::string& line, OwnerNames& out);

// The owners of a line, looked up on each machine of its place once and kept for its later
// modes (a name is looked up where the file lives).
// Safe to use from the workers of a group's act, one machine each: the answers are kept under
// a lock, and an answer, once kept, stays where it is (a map's nodes do not move).
class MachineOwners {
 public:
  // Each machine's answer (null: nothing asked, or that machine could not answer).
  const Owners* Of(const Machine& m) const EXCLUDES(mutex_);
  // Asks machine m when it has not been asked yet (the act's fallback when no examine asked).
  const Owners& Ask(Machine& m, const OwnerNames& names) EXCLUDES(mutex_);
  // Why names cannot be given on machine m (asked as Ask does): an unknown name, or why the
  // machine could not answer; empty when they can, or when the line names no owner.
  std::string Refusal(Machine& m, const OwnerNames& names) EXCLUDES(mutex_);
  void Keep(const Machine& m, const Owners& owners) EXCLUDES(mutex_);

 private:
  mutable utils::Mutex mutex_;
  std::map<const Machine*, Owners> found_ GUARDED_BY(mutex_);
};

// The attributes a machine is asked to give: bits (when set) and the machine's own numbers of
// the line's owner and group.
Attributes AttributesOn(const Owners* owners, const OwnerNames& names, std::optional<unsigned> bits);

// Why a change from the entry now at a path (missing: a new one, made by owners.self) to attrs
// would be refused on that machine ("cannot change the owner of PATH: Operation not permitted"),
// or empty: the user is root, or only its own groups are given to its own file.
std::string OwnerRefusal(const std::string& path, const Entry& now, const Owners& owners, const Attributes& attrs);

// The plan's fields of owner and group: for a new entry (now missing) the new ones, else those
// that differ, "UID" -> "NAME".
void PlanOwnerFields(const Entry& now, const Attributes& attrs, corebottom::Change& change);

}  // namespace local
