#include "morvel/driverbottom/object.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <vector>

namespace driverbottom {

Object::~Object() = default;

std::string Object::TypeName() const { return TypeNameOf(typeid(*this)); }

void KeepForever(void* allocation) {
  // Deliberately never destroyed: objects live until the process exits, and keeping the list
  // reachable tells leak checkers that they are not lost.
  static auto* arena = new std::vector<void*>();
  arena->push_back(allocation);
}

std::string TypeNameOf(const std::type_info& info) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(info.name(), nullptr, nullptr, &status),
                                                   std::free);
  std::string name = status == 0 && demangled ? demangled.get() : info.name();
  const std::string anonymous = "(anonymous namespace)::";
  for (size_t at; (at = name.find(anonymous)) != std::string::npos;) name.erase(at, anonymous.size());
  std::string out;
  for (size_t i = 0; i < name.size(); i++) {
    if (name[i] == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      out += '.';
      i++;
    } else {
      out += name[i];
    }
  }
  return out;
}

}  // namespace driverbottom
