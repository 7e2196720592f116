// The root of every model object, and the process-wide arena that owns them.
//
// Ownership model: every object that scripts, the driver or a module create lives until the
// process exits. Objects are made with driverbottom::New<T>(...), which places them in one
// bump-pointer arena in the driver library and answers a plain, non-owning pointer. Nothing is
// ever deleted (destructors never run); the arena keeps its blocks reachable so that leak
// checkers stay quiet, and with them whatever the objects themselves allocated.
//
// Capabilities are asked against the contracts (all of which derive virtually from Object):
// driverbottom::Cast<C>(p) (cast.h) answers what dynamic_cast<C*>(p) does, at the price of a
// table look-up once the dynamic type has been seen; there is no hand-kept list of kinds.
#pragma once

#include <cstddef>
#include <new>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "morvel/driverbottom/cast.h"

namespace driverbottom {

class Object {
 public:
  virtual ~Object();
  // The name shown by "%T": the package and type name, for example "exprs.ListExpr".
  // By default it is derived from the dynamic type.
  virtual std::string TypeName() const;
};

// A value with a text form.
class Stringer : public virtual Object {
 public:
  virtual std::string String() const = 0;
};

// Keeps an allocation made elsewhere (with new or malloc) reachable until the process exits.
void KeepForever(void* allocation);

// Room for one object of the given size and alignment in the process arena: never freed, never
// reused. Safe to call from any thread.
void* ArenaAllocate(size_t size, size_t alignment);

template <class T, class... A>
T* New(A&&... args) {
  void* place = ArenaAllocate(sizeof(T), alignof(T));
  if constexpr (std::is_aggregate_v<T>) {
    return ::new (place) T{std::forward<A>(args)...};
  } else {
    return ::new (place) T(std::forward<A>(args)...);
  }
}

// The "%T" name of a type: namespaces joined with ".", anonymous namespaces dropped.
std::string TypeNameOf(const std::type_info& info);

}  // namespace driverbottom
