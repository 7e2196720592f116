// What the storage keeps for one enabled variable: its values per mode and per step.
#pragma once

#include <climits>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "morvel/driverbottom/contracts.h"
#include "runtime/steps.h"

namespace runtime {

// The values of one variable. A variable gets a value in few (mode, step) pairs (an action
// binds its own variables in its own step, once per mode), so they are kept in one short list
// that lookups scan, whose first two entries are kept inline; a mode may also have a table
// without any value in it (Adopt makes one).
class SymbolProvenance {
 public:
  // One value. Most values are objects and are held by pointer; any other value is held whole,
  // beside the entry, which owns it. Both share one word, told apart by its lowest bit (objects
  // and heap values are aligned), so an entry is two words.
  class Entry {
   public:
    Entry() = default;
    Entry(int mode, StepId step) : mode(mode), step(step) {}
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    Entry(Entry&& other) noexcept : mode(other.mode), step(other.step), held_(std::exchange(other.held_, 0)) {}
    Entry& operator=(Entry&& other) noexcept;
    ~Entry() { release(held_); }

    int32_t mode = 0;
    StepId step = kNoStep;  // kNoStep: the mode's table, holding no value
    driverbottom::Value Get() const;
    void Set(const driverbottom::Value& value);

   private:
    static constexpr uintptr_t kOwned = 1;  // held_ is a Value* this entry owns
    static void release(uintptr_t held);

    uintptr_t held_ = 0;  // an Object* (null: no value), or a Value* | kOwned
  };

  // Stores value under (mode, step), replacing any value there.
  void Store(int mode, StepId step, const driverbottom::Value& value);
  // Gives mode a table if it has none.
  void AddMode(int mode);
  // Whether mode has a table (anything was ever bound or adopted in it).
  bool HasMode(int mode) const;
  // Whether value is stored under step in some mode from 0 up to before mode.
  bool HadEarlier(int mode, StepId step, const driverbottom::Value& value) const;
  // The value in mode of the step with the latest occurrence at or before position at, or null.
  const Entry* LatestAtOrBefore(const StepList& steps, int mode, int at) const;
  // Looking from mode down to mode 0: the first mode's latest value at or before at, or null.
  const Entry* LatestFromModeDown(const StepList& steps, int mode, int at) const;
  // The entries, in the order first stored.
  int Size() const {
    if (more_) return kInline + static_cast<int>(more_->size());
    return inline_[1].step != kUnused ? 2 : inline_[0].step != kUnused ? 1 : 0;
  }
  const Entry& At(int i) const { return i < kInline ? inline_[i] : (*more_)[i - kInline]; }

 private:
  static constexpr int kInline = 2;  // most variables get a value in two modes
  // The step of an inline entry not used yet: no step has it, so the number of entries needs
  // no field of its own (one per enabled variable).
  static constexpr StepId kUnused = INT32_MIN;
  static_assert(kUnused != kNoStep);
  Entry& at(int i) { return i < kInline ? inline_[i] : (*more_)[i - kInline]; }
  Entry& add(int mode, StepId step);

  Entry inline_[kInline] = {{0, kUnused}, {0, kUnused}};  // filled front to back
  std::unique_ptr<std::vector<Entry>> more_;  // made for a third value
};

}  // namespace runtime
