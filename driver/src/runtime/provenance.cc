/*
 * Keeps the values of one variable as a short list of entries, one for each mode and step that got
 * a value. Storing overwrites a matching entry, fills the mode's empty table or appends. Entries
 * stand in the order they were added, not in step order, so lookups scan the whole list and ask
 * the StepList where each step occurs.
 */
#include "runtime/provenance.h"

namespace runtime {

using driverbottom::Value;

SymbolProvenance::Entry& SymbolProvenance::Entry::operator=(Entry&& other) noexcept {
  // Moving an entry onto itself would free its value and then keep the dangling pointer.
  if (this != &other) {
    release(held_);
    mode = other.mode;
    step = other.step;
    held_ = std::exchange(other.held_, 0);
  }
  return *this;
}

void SymbolProvenance::Entry::release(uintptr_t held) {
  // Objects are only pointed to, so they are not deleted here and must outlive the entry.
  if ((held & kOwned) != 0) delete reinterpret_cast<Value*>(held & ~kOwned);
}

Value SymbolProvenance::Entry::Get() const {
  if ((held_ & kOwned) != 0) return *reinterpret_cast<const Value*>(held_ & ~kOwned);
  return Value(reinterpret_cast<driverbottom::Object*>(held_));
}

void SymbolProvenance::Entry::Set(const Value& value) {
  uintptr_t old = held_;
  if (value.IsObject()) {
    held_ = reinterpret_cast<uintptr_t>(value.Obj());
  } else if (value.IsAbsent()) {
    held_ = 0;
  } else {
    held_ = reinterpret_cast<uintptr_t>(new Value(value)) | kOwned;  // before old goes: value may be it
  }
  release(old);
}

SymbolProvenance::Entry& SymbolProvenance::add(int mode, StepId step) {
  int size = Size();
  // With two entries present, the third goes to index 0 of the vector. The slot must exist before
  // at(size) is used, and growing the vector may move earlier entries, so references to them do
  // not survive an add.
  if (size >= kInline) {
    if (!more_) more_ = std::make_unique<std::vector<Entry>>();
    more_->emplace_back();
  }
  Entry& entry = at(size);
  entry.mode = mode;
  entry.step = step;
  return entry;
}

void SymbolProvenance::Store(int mode, StepId step, const Value& value) {
  Entry* table = nullptr;
  for (int i = 0, size = Size(); i < size; i++) {
    Entry& entry = at(i);
    if (entry.mode != mode) continue;
    if (entry.step == step) {
      entry.Set(value);
      return;
    }
    if (entry.step == kNoStep) table = &entry;
  }
  // After AddMode(1) the list holds mode 1 without a step; the first Store in mode 1 turns that
  // entry into its own.
  if (table != nullptr) {  // the mode's empty table takes the first value
    table->step = step;
    table->Set(value);
    return;
  }
  add(mode, step).Set(value);
}

void SymbolProvenance::AddMode(int mode) {
  if (!HasMode(mode)) add(mode, kNoStep);
}

bool SymbolProvenance::HasMode(int mode) const {
  for (int i = 0, size = Size(); i < size; i++) {
    if (At(i).mode == mode) return true;
  }
  return false;
}

// The given mode itself is left out: mode 2 looks at modes 0 and 1.
bool SymbolProvenance::HadEarlier(int mode, StepId step, const Value& value) const {
  for (int i = 0, size = Size(); i < size; i++) {
    const Entry& entry = At(i);
    if (entry.mode >= 0 && entry.mode < mode && entry.step == step && step != kNoStep && entry.Get() == value) {
      return true;
    }
  }
  return false;
}

// With steps a, b, a at positions 0, 1, 2 and a value under each, at = 1 finds b's value and at =
// 2 finds a's.
const SymbolProvenance::Entry* SymbolProvenance::LatestAtOrBefore(const StepList& steps, int mode, int at) const {
  const Entry* best = nullptr;
  int bestPosition = -1;
  for (int i = 0, size = Size(); i < size; i++) {
    const Entry& entry = At(i);
    if (entry.mode != mode || entry.step == kNoStep) continue;
    int position = steps.LatestAtOrBefore(entry.step, at);
    if (position > bestPosition) {
      bestPosition = position;
      best = &entry;
    }
  }
  return best;
}

const SymbolProvenance::Entry* SymbolProvenance::LatestFromModeDown(const StepList& steps, int mode, int at) const {
  // The best is the highest mode with a visible value, and within it the latest position.
  const Entry* best = nullptr;
  int bestMode = -1;
  int bestPosition = -1;
  for (int i = 0, size = Size(); i < size; i++) {
    const Entry& entry = At(i);
    if (entry.mode < 0 || entry.mode > mode || entry.mode < bestMode || entry.step == kNoStep) continue;
    int position = steps.LatestAtOrBefore(entry.step, at);
    // Must come before the comparison, or a higher mode whose step is not yet visible would hide a
    // lower mode's value.
    if (position < 0) continue;
    // Mode outranks position: a value of mode 2 at position 0 beats one of mode 1 at position 3.
    if (entry.mode > bestMode || position > bestPosition) {
      bestMode = entry.mode;
      bestPosition = position;
      best = &entry;
    }
  }
  return best;
}

}  // namespace runtime
