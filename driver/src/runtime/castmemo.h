// CastMemo: dynamic_cast<To*> answered once per dynamic type. The first object of a type is
// cast with dynamic_cast, and the distance from the source subobject to the To subobject (or the
// fact that there is none) is kept under the object's type_info: for one most-derived type that
// distance never changes. Later objects of that type take one pointer-keyed look-up instead of a
// walk of the class hierarchy, which on a miss compares type names.
//
// One memo per storage or target (single-threaded, as they are). Types are told apart by their
// type_info object; a type that has two (from two shared objects) is merely learnt twice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <typeinfo>
#include <unordered_map>

namespace runtime {

template <class To, class From>
class CastMemo {
 public:
  // Exactly what dynamic_cast<To*>(from) answers.
  To* operator()(From* from) {
    if (from == nullptr) return nullptr;
    const std::type_info* type = &typeid(*from);
    auto [slot, added] = deltas_.try_emplace(type, kNone);
    if (added) {
      To* to = dynamic_cast<To*>(from);
      if (to == nullptr) return nullptr;
      slot->second = static_cast<const char*>(static_cast<const void*>(to)) - address(from);
      return to;
    }
    if (slot->second == kNone) return nullptr;
    return static_cast<To*>(static_cast<void*>(const_cast<char*>(address(from) + slot->second)));
  }

 private:
  static constexpr std::ptrdiff_t kNone = PTRDIFF_MIN;
  static const char* address(From* from) { return static_cast<const char*>(static_cast<const void*>(from)); }

  std::unordered_map<const std::type_info*, std::ptrdiff_t> deltas_;
};

}  // namespace runtime
