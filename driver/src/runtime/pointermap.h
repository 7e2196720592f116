// PointerMap: a table from object pointers to small values, with open addressing (linear
// probing in one array of slots, so a lookup touches one or two cache lines and an insertion
// allocates only when the table doubles). Entries are never removed; the storage never forgets
// a variable or an object. PointerFlags: the same for one flag per pointer, kept in the
// pointer's lowest bit (objects are aligned), so a slot is one word.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace runtime {

template <class K, class V>
class PointerMap {
 public:
  // The value of key, or null.
  V* Find(const K* key) {
    if (slots_.empty()) return nullptr;
    for (size_t at = home(key);; at = (at + 1) & mask()) {
      Slot& slot = slots_[at];
      if (slot.key == key) return &slot.value;
      if (slot.key == nullptr) return nullptr;
    }
  }
  // The value of key, made from init when key is new.
  V& FindOrAdd(const K* key, V init) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    for (size_t at = home(key);; at = (at + 1) & mask()) {
      Slot& slot = slots_[at];
      if (slot.key == key) return slot.value;
      if (slot.key == nullptr) {
        slot.key = key;
        slot.value = std::move(init);
        used_++;
        return slot.value;
      }
    }
  }
  size_t Size() const { return used_; }

 private:
  struct Slot {
    const K* key = nullptr;
    V value{};
  };

  size_t mask() const { return slots_.size() - 1; }
  // Fibonacci hashing of the address: objects from one allocator differ mostly in middle bits.
  size_t home(const K* key) const {
    uint64_t bits = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(bits >> shift_);
  }
  void grow() {
    std::vector<Slot> old = std::move(slots_);
    size_t size = old.empty() ? 16 : old.size() * 2;
    slots_.assign(size, Slot{});
    shift_ = 64;
    for (size_t s = size; s > 1; s >>= 1) shift_--;
    for (Slot& slot : old) {
      if (slot.key == nullptr) continue;
      size_t at = home(slot.key);
      while (slots_[at].key != nullptr) at = (at + 1) & mask();
      slots_[at] = std::move(slot);
    }
  }

  std::vector<Slot> slots_;
  size_t used_ = 0;
  int shift_ = 64;
};

template <class K>
class PointerFlags {
 public:
  // The flag of key; false for a key never set.
  bool Test(const K* key) const {
    if (slots_.empty()) return false;
    uintptr_t bits = reinterpret_cast<uintptr_t>(key);
    for (size_t at = home(bits);; at = (at + 1) & mask()) {
      uintptr_t slot = slots_[at];
      if ((slot & ~kFlag) == bits) return (slot & kFlag) != 0;
      if (slot == 0) return false;
    }
  }
  void Set(const K* key, bool flag) {
    if ((used_ + 1) * 4 > slots_.size() * 3) grow();
    uintptr_t bits = reinterpret_cast<uintptr_t>(key);
    for (size_t at = home(bits);; at = (at + 1) & mask()) {
      uintptr_t& slot = slots_[at];
      if (slot == 0) used_++;
      if (slot == 0 || (slot & ~kFlag) == bits) {
        slot = bits | (flag ? kFlag : 0);
        return;
      }
    }
  }

 private:
  static constexpr uintptr_t kFlag = 1;
  static_assert(alignof(K) > 1, "the flag takes the lowest bit of an aligned pointer");

  size_t mask() const { return slots_.size() - 1; }
  size_t home(uintptr_t bits) const { return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_); }
  void grow() {
    std::vector<uintptr_t> old = std::move(slots_);
    size_t size = old.empty() ? 16 : old.size() * 2;
    slots_.assign(size, 0);
    shift_ = 64;
    for (size_t s = size; s > 1; s >>= 1) shift_--;
    for (uintptr_t slot : old) {
      if (slot == 0) continue;
      size_t at = home(slot & ~kFlag);
      while (slots_[at] != 0) at = (at + 1) & mask();
      slots_[at] = slot;
    }
  }

  std::vector<uintptr_t> slots_;
  size_t used_ = 0;
  int shift_ = 64;
};

}  // namespace runtime
