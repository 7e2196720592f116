// The steps of a run, as small integers. A step is known by its name, but the names a target
// gives its actions ("web-0", "web-1", ...) are never built to find a step: a name that ends in
// a hyphen and a decimal index is kept as its prefix (a family) and the index, so the step of
// ("web", 7) is found by one short lookup of the family and an index into a dense table.
// SetStepName("web-7") and the indexed form of ("web", 7) find the same step; the name itself is
// built only for messages, the export and object identities.
//
// The list of positions (every step recorded in mode 0, in order, a step recorded twice listed
// twice) is kept beside the steps, so that a step's position (its first occurrence) and its
// latest occurrence at or before a position are answered without a walk.
#pragma once

#include <climits>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace runtime {

using StepId = int32_t;
constexpr StepId kNoStep = -1;

class StepList {
 public:
  // The step of a name or of a prefix and an index (the step named "%s-%d" of them); kNoStep
  // when no such step was ever interned.
  StepId Find(std::string_view name) const;
  StepId FindIndexed(std::string_view prefix, int64_t index) const;
  // The same, making the step (with no positions yet) when it is new.
  StepId Intern(std::string_view name);
  StepId InternIndexed(std::string_view prefix, int64_t index);

  // Appends an occurrence of step to the positions; answers its position.
  int Record(StepId step);
  // The position of step's first occurrence, or -1 if it was never recorded.
  int FirstPosition(StepId step) const { return step == kNoStep ? -1 : steps_[step].first; }
  // The latest occurrence of step at a position <= at, or -1 if there is none.
  int LatestAtOrBefore(StepId step, int at) const;
  // Every position of step, ascending, appended to out.
  void PositionsOf(StepId step, std::vector<int>& out) const;
  bool RecordedMoreThanOnce(StepId step) const { return steps_[step].more >= 0; }

  // The positions recorded so far, and the step at one of them.
  int Recorded() const { return static_cast<int>(positions_.size()); }
  StepId At(int position) const { return positions_[position]; }
  std::string Name(StepId step) const;

 private:
  // The largest index kept apart from its prefix; a name with a larger one is a step named
  // whole, which finds the same step by the same name (a step is 16 bytes, one per action).
  static constexpr int64_t kMaxIndex = INT32_MAX;
  // A step name with its trailing "-<index>" taken apart; index is -1 for a name without one.
  struct Split {
    std::string_view prefix;
    int64_t index;
  };
  static Split split(std::string_view name);
  StepId find(Split parts) const;
  StepId intern(Split parts);

  // All steps whose names share one prefix: the one named just the prefix, and the indexed ones
  // (dense while the indexes are, as a target's are; any others in sparse).
  struct Family {
    std::string prefix;
    StepId plain = kNoStep;
    std::vector<StepId> dense;
    std::unordered_map<int64_t, StepId> sparse;
  };
  struct Step {
    int32_t family;
    int32_t index;       // -1: the step is named just its family's prefix
    int32_t first = -1;  // first position, -1 while never recorded
    int32_t more = -1;   // index into later_ when recorded more than once
  };
  static_assert(sizeof(Step) == 16, "one step per action");

  int32_t findFamily(std::string_view prefix) const;
  static StepId inFamily(const Family& family, int64_t index);
  StepId make(int32_t family, int64_t index);

  // Grown in chunks, never copied as they grow.
  std::deque<Step> steps_;
  std::vector<Family> families_;
  struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>> familyByPrefix_;
  mutable int32_t lastFamily_ = -1;  // the family found last: targets ask for theirs in a row
  std::deque<StepId> positions_;
  // Every position of each step recorded more than once, ascending.
  std::vector<std::vector<int>> later_;
};

}  // namespace runtime
