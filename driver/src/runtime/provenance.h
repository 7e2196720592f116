// What the storage keeps for one enabled variable: its name and its values per mode and step.
#pragma once

#include <map>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvel/driverbottom/contracts.h"

namespace runtime {

// The values of one variable in one mode, by step name. Besides the table by name, every
// position at which such a step occurs in the step list is indexed, so that "the value of the
// latest step at or before position p" is one ordered lookup instead of a walk back over the
// steps.
class ModeValues {
 public:
  // Stores value under step, replacing any value there; positions are every position at which
  // step occurs so far. Answers true when the step had no value before.
  bool Store(const std::string& step, const std::vector<int>& positions, const driverbottom::Value& value);
  // Indexes one more occurrence of a step that already has a value.
  void AddPosition(const std::string& step, int position);
  // The value stored under step, or null.
  const driverbottom::Value* At(const std::string& step) const;
  // The value of the step occurrence with the largest position <= at, or null.
  const driverbottom::Value* LatestAtOrBefore(int at) const;
  // Every indexed occurrence in position order.
  const std::map<int, const driverbottom::Value*>& ByPosition() const { return byPosition_; }

 private:
  // Node-based, so the addresses held in byPosition_ stay valid.
  std::unordered_map<std::string, driverbottom::Value> byStep_;
  std::map<int, const driverbottom::Value*> byPosition_;
};

class SymbolProvenance {
 public:
  explicit SymbolProvenance(driverbottom::Identifier* name) : name(name) {}
  driverbottom::Identifier* name;
  std::map<int, ModeValues> values;  // by mode

  ModeValues* InMode(int mode);
};

SymbolProvenance* NewProvenance(driverbottom::Identifier* name);

}  // namespace runtime
