/*
 * Turns step names into small ids and answers where in the run a step was recorded. Lookups by
 * name and by prefix and index meet in find and intern: findFamily gives the prefix's family,
 * inFamily the id within it, and intern calls make when there is none. Interning adds no position;
 * Record does that, and the position queries read what it leaves.
 */
#include "runtime/steps.h"

#include <algorithm>

namespace runtime {

namespace {

// Indexes kept in a family's dense table: up to this far beyond what it holds already.
constexpr int64_t kDenseSlack = 1024;

}  // namespace

// "web-12" is ("web", 12); a name whose end is not a hyphen and a decimal number written as
// "%d" writes it (no sign, no leading zero, at most kMaxIndex) stays whole.
StepList::Split StepList::split(std::string_view name) {
  // The last hyphen decides: "a-1-2" is ("a-1", 2) and "web--1" is ("web-", 1).
  size_t hyphen = name.rfind('-');
  if (hyphen == std::string_view::npos) return {name, -1};
  std::string_view digits = name.substr(hyphen + 1);
  // Ten digits are as many as kMaxIndex has, and too few to overflow the int64_t sum below;
  // 9999999999 gets through here and is refused by the range check after the loop.
  if (digits.empty() || digits.size() > 10 || (digits[0] == '0' && digits.size() > 1)) return {name, -1};
  int64_t index = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return {name, -1};
    index = index * 10 + (c - '0');
  }
  if (index > kMaxIndex) return {name, -1};
  return {name.substr(0, hyphen), index};
}

int32_t StepList::findFamily(std::string_view prefix) const {
  // Calls that keep to one prefix skip the hashing. The cache is a number, not a pointer, so it
  // still holds after families_ has moved to grow.
  if (lastFamily_ >= 0 && families_[lastFamily_].prefix == prefix) return lastFamily_;
  auto found = familyByPrefix_.find(prefix);
  if (found == familyByPrefix_.end()) return -1;
  lastFamily_ = found->second;
  return lastFamily_;
}

StepId StepList::inFamily(const Family& family, int64_t index) {
  // A family made for "web-0" has no plain step until "web" itself is interned, so this can be
  // kNoStep.
  if (index < 0) return family.plain;
  if (index < static_cast<int64_t>(family.dense.size())) return family.dense[index];
  auto found = family.sparse.find(index);
  return found == family.sparse.end() ? kNoStep : found->second;
}

// A negative index is written with its sign ("web--1"), which splits differently; one beyond
// kMaxIndex stays in the name.
StepId StepList::FindIndexed(std::string_view prefix, int64_t index) const {
  return index < 0 || index > kMaxIndex ? Find(std::string(prefix) + "-" + std::to_string(index))
                                        : find(Split{prefix, index});
}

StepId StepList::Find(std::string_view name) const { return find(split(name)); }

StepId StepList::find(Split parts) const {
  int32_t family = findFamily(parts.prefix);
  return family < 0 ? kNoStep : inFamily(families_[family], parts.index);
}

StepId StepList::InternIndexed(std::string_view prefix, int64_t index) {
  return index < 0 || index > kMaxIndex ? Intern(std::string(prefix) + "-" + std::to_string(index))
                                        : intern(Split{prefix, index});
}

StepId StepList::Intern(std::string_view name) { return intern(split(name)); }

StepId StepList::intern(Split parts) {
  std::string_view prefix = parts.prefix;
  int64_t index = parts.index;
  int32_t family = findFamily(prefix);
  if (family < 0) {
    family = static_cast<int32_t>(families_.size());
    families_.emplace_back();
    families_.back().prefix = std::string(prefix);
    familyByPrefix_.emplace(std::string(prefix), family);
    lastFamily_ = family;
  }
  StepId found = inFamily(families_[family], index);
  return found == kNoStep ? make(family, index) : found;
}

StepId StepList::make(int32_t family, int64_t index) {
  StepId step = static_cast<StepId>(steps_.size());
  steps_.push_back(Step{.family = family, .index = static_cast<int32_t>(index)});
  Family& into = families_[family];
  if (index < 0) {
    into.plain = step;
  } else if (index < static_cast<int64_t>(into.dense.size()) + kDenseSlack && into.sparse.empty()) {
    // The gap is filled with kNoStep, which inFamily reports as not made: index 7 in an empty
    // table makes eight entries, 0 to 6 without a step.
    if (index >= static_cast<int64_t>(into.dense.size())) into.dense.resize(index + 1, kNoStep);
    into.dense[index] = step;
  } else {
    into.sparse.emplace(index, step);
  }
  return step;
}

int StepList::Record(StepId step) {
  int position = static_cast<int>(positions_.size());
  positions_.push_back(step);
  Step& s = steps_[step];
  if (s.first < 0) {
    s.first = position;
  } else {
    // The second occurrence starts the list with the first one in it, so the list is complete by
    // itself. Recorded at 0, 2 and 4, a step has first 0 and the list {0, 2, 4}, ascending because
    // positions only grow.
    if (s.more < 0) {
      s.more = static_cast<int32_t>(later_.size());
      later_.push_back({s.first});
    }
    later_[s.more].push_back(position);
  }
  return position;
}

int StepList::LatestAtOrBefore(StepId step, int at) const {
  const Step& s = steps_[step];
  // A step never recorded has first -1, so either branch of the choice answers -1.
  if (s.more < 0) return s.first <= at ? s.first : -1;
  const std::vector<int>& all = later_[s.more];
  // This finds the first position after at, so the one before it is the answer: with {0, 2, 4} and
  // at 3 it points to 4 and the result is 2.
  auto after = std::upper_bound(all.begin(), all.end(), at);
  return after == all.begin() ? -1 : *(after - 1);
}

void StepList::PositionsOf(StepId step, std::vector<int>& out) const {
  const Step& s = steps_[step];
  if (s.more >= 0) {
    out.insert(out.end(), later_[s.more].begin(), later_[s.more].end());
  } else if (s.first >= 0) {
    out.push_back(s.first);
  }
}

std::string StepList::Name(StepId step) const {
  const Step& s = steps_[step];
  const std::string& prefix = families_[s.family].prefix;
  return s.index < 0 ? prefix : prefix + "-" + std::to_string(s.index);
}

}  // namespace runtime
