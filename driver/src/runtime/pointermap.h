// PointerMap: a table from object pointers to small values, with open addressing (linear
// probing in one array of slots, so a lookup touches one or two cache lines and an insertion
// allocates only when the table doubles). Entries are never removed; the storage never forgets
// a variable or an object. PointerFlags: the same for one flag per pointer, kept in the
// pointer's lowest bit (objects are aligned), so a slot is one word.
//
// Both keep their slots in a SlotArray (slotarray.h): pages of their own, returned to the
// system as soon as a table has doubled away from them. The tables fill to 7/8 before they
// double: a miss walks a longer run than at 3/4, but a table of 100,000 variables keeps half
// the pages.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "runtime/slotarray.h"

namespace runtime {

// Whether a table of capacity slots holding used entries must double before one more.
constexpr bool MustGrowBeforeAdding(size_t used, size_t capacity) { return (used + 1) * 8 > capacity * 7; }

template <class K, class V>
class PointerMap {
  static_assert(std::is_trivially_copyable_v<V>, "slots are moved as bytes when the table doubles");

 public:
  // The value of key, or null.
  V* Find(const K* key) {
    if (slots_.Empty()) return nullptr;
    for (size_t at = home(key);; at = (at + 1) & mask()) {
      Slot& slot = slots_[at];
      const K* held = slot.key();
      if (held == key) return &slot.value;
      if (held == nullptr) return nullptr;
    }
  }
  // The value of key, made from init when key is new.
  V& FindOrAdd(const K* key, V init) {
    if (MustGrowBeforeAdding(used_, slots_.Size())) grow();
    for (size_t at = home(key);; at = (at + 1) & mask()) {
      Slot& slot = slots_[at];
      const K* held = slot.key();
      if (held == key) return slot.value;
      if (held == nullptr) {
        slot.setKey(key);
        slot.value = init;
        used_++;
        return slot.value;
      }
    }
  }
  size_t Size() const { return used_; }
  // The number of slots (for tests of the growth).
  size_t Capacity() const { return slots_.Size(); }

 private:
  // A slot whose key is null is free (a fresh SlotArray is all zeros). The key is kept as
  // 32-bit halves, so that a slot with a 32-bit value is 12 bytes rather than 16.
  struct Slot {
    uint32_t keyHalves[sizeof(const K*) / sizeof(uint32_t)];
    V value;

    const K* key() const {
      const K* key;
      std::memcpy(&key, keyHalves, sizeof key);
      return key;
    }
    void setKey(const K* key) { std::memcpy(keyHalves, &key, sizeof key); }
  };

 public:
  // The bytes of one slot.
  static constexpr size_t kSlotBytes = sizeof(Slot);

 private:
  size_t mask() const { return slots_.Size() - 1; }
  // Fibonacci hashing of the address: objects from one allocator differ mostly in middle bits.
  size_t home(const K* key) const {
    uint64_t bits = reinterpret_cast<uintptr_t>(key) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(bits >> shift_);
  }
  void grow() {
    SlotArray<Slot> old = std::move(slots_);
    size_t size = old.Empty() ? 16 : old.Size() * 2;
    slots_ = SlotArray<Slot>(size);
    shift_ = 64;
    for (size_t s = size; s > 1; s >>= 1) shift_--;
    for (size_t i = 0; i < old.Size(); i++) {
      const Slot& slot = old[i];
      if (slot.key() == nullptr) continue;
      size_t at = home(slot.key());
      while (slots_[at].key() != nullptr) at = (at + 1) & mask();
      slots_[at] = slot;
    }
  }

  SlotArray<Slot> slots_;
  size_t used_ = 0;
  int shift_ = 64;
};

template <class K>
class PointerFlags {
 public:
  // The flag of key; false for a key never set.
  bool Test(const K* key) const {
    if (slots_.Empty()) return false;
    uintptr_t bits = reinterpret_cast<uintptr_t>(key);
    for (size_t at = home(bits);; at = (at + 1) & mask()) {
      uintptr_t slot = slots_[at];
      if ((slot & ~kFlag) == bits) return (slot & kFlag) != 0;
      if (slot == 0) return false;
    }
  }
  void Set(const K* key, bool flag) { Exchange(key, flag); }
  // Sets the flag of key and answers the flag it had (false for a key never set), in one walk.
  bool Exchange(const K* key, bool flag) {
    if (MustGrowBeforeAdding(used_, slots_.Size())) grow();
    uintptr_t bits = reinterpret_cast<uintptr_t>(key);
    for (size_t at = home(bits);; at = (at + 1) & mask()) {
      uintptr_t& slot = slots_[at];
      if (slot == 0) used_++;
      if (slot == 0 || (slot & ~kFlag) == bits) {
        bool had = (slot & kFlag) != 0;
        slot = bits | (flag ? kFlag : 0);
        return had;
      }
    }
  }
  size_t Size() const { return used_; }
  // The number of slots (for tests of the growth).
  size_t Capacity() const { return slots_.Size(); }

 private:
  static constexpr uintptr_t kFlag = 1;
  static_assert(alignof(K) > 1, "the flag takes the lowest bit of an aligned pointer");

  size_t mask() const { return slots_.Size() - 1; }
  size_t home(uintptr_t bits) const { return static_cast<size_t>((bits * 0x9E3779B97F4A7C15ull) >> shift_); }
  void grow() {
    SlotArray<uintptr_t> old = std::move(slots_);
    size_t size = old.Empty() ? 16 : old.Size() * 2;
    slots_ = SlotArray<uintptr_t>(size);
    shift_ = 64;
    for (size_t s = size; s > 1; s >>= 1) shift_--;
    for (size_t i = 0; i < old.Size(); i++) {
      uintptr_t slot = old[i];
      if (slot == 0) continue;
      size_t at = home(slot & ~kFlag);
      while (slots_[at] != 0) at = (at + 1) & mask();
      slots_[at] = slot;
    }
  }

  SlotArray<uintptr_t> slots_;
  size_t used_ = 0;
  int shift_ = 64;
};

}  // namespace runtime
