#include "runtime/provenance.h"

namespace runtime {

bool ModeValues::Store(const std::string& step, const std::vector<int>& positions, const driverbottom::Value& value) {
  auto [slot, added] = byStep_.insert_or_assign(step, value);
  if (added) {
    for (int position : positions) byPosition_.emplace(position, &slot->second);
  }
  return added;
}

void ModeValues::AddPosition(const std::string& step, int position) {
  auto found = byStep_.find(step);
  if (found != byStep_.end()) byPosition_.emplace(position, &found->second);
}

const driverbottom::Value* ModeValues::At(const std::string& step) const {
  auto found = byStep_.find(step);
  return found == byStep_.end() ? nullptr : &found->second;
}

const driverbottom::Value* ModeValues::LatestAtOrBefore(int at) const {
  auto after = byPosition_.upper_bound(at);
  return after == byPosition_.begin() ? nullptr : std::prev(after)->second;
}

ModeValues* SymbolProvenance::InMode(int mode) {
  auto found = values.find(mode);
  return found == values.end() ? nullptr : &found->second;
}

SymbolProvenance* NewProvenance(driverbottom::Identifier* name) { return driverbottom::New<SymbolProvenance>(name); }

}  // namespace runtime
