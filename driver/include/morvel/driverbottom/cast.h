// Capability tests that are paid for once per dynamic type.
//
// driverbottom::Cast<C>(p) answers exactly what dynamic_cast<C*>(p) answers. The first test of
// a (source type, C) pair for some dynamic type runs dynamic_cast and remembers the outcome,
// keyed by the vtable pointer of the source subobject: for a given most-derived type that
// pointer is fixed, and so is the distance from the source subobject to its C subobject (or the
// fact that there is none). Later tests of objects of the same dynamic type are a small table
// look-up. This works for every class, also a module's own, since the key is the vtable the
// object carries and the first answer always comes from dynamic_cast itself.
//
// The Itanium C++ ABI (GCC and clang on Linux) keeps the vtable pointer at offset 0 of every
// polymorphic subobject, which is what the key reads. Modules are never unloaded, so a vtable
// address never comes to mean another class.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace driverbottom {

namespace castmemo {

// The remembered answers of one (source type, target type) pair. Entries are only ever added;
// once its key is published an entry never changes, so readers take no lock.
class Memo {
 public:
  static constexpr size_t kSlots = 64;  // a power of two; a full table just stops remembering
  static constexpr std::ptrdiff_t kNone = PTRDIFF_MIN;

  // Whether vptr's answer is known; if so, delta is the distance to add (or kNone).
  bool Find(const void* vptr, std::ptrdiff_t& delta) const {
    size_t i = SlotOf(vptr);
    for (size_t probes = 0; probes < kSlots; probes++, i = (i + 1) & (kSlots - 1)) {
      const void* key = keys_[i].load(std::memory_order_acquire);
      if (key == vptr) {
        delta = deltas_[i];
        return true;
      }
      if (key == nullptr) return false;
    }
    return false;
  }

  // Records vptr's answer (thread-safe; out of line, object.cc).
  void Remember(const void* vptr, std::ptrdiff_t delta);

  static size_t SlotOf(const void* vptr) {
    return static_cast<size_t>((reinterpret_cast<uintptr_t>(vptr) >> 3) * 0x9E3779B97F4A7C15ull >> 58);
  }

  std::atomic<const void*> keys_[kSlots] = {};
  std::ptrdiff_t deltas_[kSlots] = {};
};

template <class To, class From>
inline Memo memoOf;

}  // namespace castmemo

// The answer of dynamic_cast<To*>(from), remembered per dynamic type (see above).
template <class To, class From>
To* Cast(From* from) {
  static_assert(std::is_polymorphic_v<From>, "Cast tests polymorphic objects");
  if (from == nullptr) return nullptr;
  using Bare = std::remove_cv_t<From>;
  castmemo::Memo& memo = castmemo::memoOf<std::remove_cv_t<To>, Bare>;
  const void* raw = static_cast<const void*>(from);
  const void* vptr = *static_cast<const void* const*>(raw);
  const char* bytes = static_cast<const char*>(raw);
  std::ptrdiff_t delta;
  if (!memo.Find(vptr, delta)) {
    To* to = dynamic_cast<To*>(from);
    delta = to == nullptr ? castmemo::Memo::kNone
                          : static_cast<const char*>(static_cast<const void*>(to)) - bytes;
    memo.Remember(vptr, delta);
    return to;
  }
  if (delta == castmemo::Memo::kNone) return nullptr;
  return reinterpret_cast<To*>(const_cast<char*>(bytes + delta));
}

}  // namespace driverbottom
