#include "runtime/steps.h"

#include <algorithm>

namespace runtime {

namespace {
const std::vector<int> kNoPositions;
}

int StepList::Record(const std::string& name) {
  int position = static_cast<int>(names_.size());
  names_.push_back(name);
  positions_[name].push_back(position);
  return position;
}

int StepList::FirstPosition(const std::string& name) const {
  auto found = positions_.find(name);
  return found == positions_.end() ? -1 : found->second.front();
}

int StepList::LatestAtOrBefore(const std::string& name, int at) const {
  const std::vector<int>& all = Positions(name);
  auto after = std::upper_bound(all.begin(), all.end(), at);
  return after == all.begin() ? -1 : *(after - 1);
}

const std::vector<int>& StepList::Positions(const std::string& name) const {
  auto found = positions_.find(name);
  return found == positions_.end() ? kNoPositions : found->second;
}

}  // namespace runtime
