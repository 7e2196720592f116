// The root of every model object, and the process-wide arena that owns them.
//
// Ownership model: every object that scripts, the driver or a module create lives until the
// process exits. Objects are made with driverbottom::New<T>(...), which hands the allocation to
// one arena in the driver library and answers a plain, non-owning pointer. Nothing is ever
// deleted; the arena keeps every allocation reachable so that leak checkers stay quiet.
//
// Capabilities are asked with dynamic_cast against the contracts (all of which derive
// virtually from Object); there is no hand-kept list of kinds.
#pragma once

#include <string>
#include <type_traits>
#include <typeinfo>
#include <utility>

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

// Hands an allocation to the process arena (never freed).
void KeepForever(void* allocation);

template <class T, class... A>
T* New(A&&... args) {
  T* made;
  if constexpr (std::is_aggregate_v<T>) {
    made = new T{std::forward<A>(args)...};
  } else {
    made = new T(std::forward<A>(args)...);
  }
  KeepForever(static_cast<void*>(made));
  return made;
}

// The "%T" name of a type: namespaces joined with ".", anonymous namespaces dropped.
std::string TypeNameOf(const std::type_info& info);

}  // namespace driverbottom
