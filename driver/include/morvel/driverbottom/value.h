// Value: "any value" of the language and of the contracts.
//
// A small value type: absent, a 64-bit float (every number of the language), a signed integer
// (only where a contract distinguishes integers), a text, a list, a map from text to values, or
// a pointer to an Object. Lists and maps are immutable once built and shared, so copying a
// Value is cheap. Objects are held by plain pointer; they live in the arena (object.h).
#pragma once

#include <concepts>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include "morvel/driverbottom/object.h"

namespace driverbottom {

class Value;
using ValueList = std::vector<Value>;
using ValueMap = std::map<std::string, Value>;

class Value {
 public:
  enum class Kind { Absent, Number, Integer, Text, List, Map, Object };

  Value() = default;
  Value(const Value&) = default;
  Value(Value&&) = default;
  Value& operator=(const Value&) = default;
  Value& operator=(Value&&) = default;
  // Releases nested lists and maps without recursion, however deeply a script nested them.
  ~Value() {
    if (list_ || map_) ReleaseNested();
  }
  Value(std::nullptr_t) {}
  template <std::floating_point F>
  Value(F f) : kind_(Kind::Number), number_(static_cast<double>(f)) {}
  template <std::integral I>
    requires(!std::same_as<I, bool>)
  Value(I i) : kind_(Kind::Integer), integer_(static_cast<int64_t>(i)) {}
  Value(bool) = delete;
  Value(const char* text) : kind_(Kind::Text), text_(std::make_shared<const std::string>(text)) {}
  Value(std::string text) : kind_(Kind::Text), text_(std::make_shared<const std::string>(std::move(text))) {}
  Value(ValueList list) : kind_(Kind::List), list_(std::make_shared<ValueList>(std::move(list))) {}
  Value(ValueMap map) : kind_(Kind::Map), map_(std::make_shared<ValueMap>(std::move(map))) {}
  // An object pointer; a null pointer makes an absent value.
  template <class T>
    requires std::is_base_of_v<Object, T>
  Value(T* object) {
    if (object != nullptr) {
      kind_ = Kind::Object;
      object_ = static_cast<Object*>(object);
    }
  }

  Kind kind() const { return kind_; }
  bool IsAbsent() const { return kind_ == Kind::Absent; }
  bool IsNumber() const { return kind_ == Kind::Number; }
  bool IsInteger() const { return kind_ == Kind::Integer; }
  bool IsText() const { return kind_ == Kind::Text; }
  bool IsList() const { return kind_ == Kind::List; }
  bool IsMap() const { return kind_ == Kind::Map; }
  bool IsObject() const { return kind_ == Kind::Object; }

  double Number() const { return number_; }
  int64_t Integer() const { return integer_; }
  const std::string& Text() const;
  const ValueList& List() const;
  const ValueMap& Map() const;
  Object* Obj() const { return object_; }

  // The object as contract C, or null when the value is no object or does not implement C.
  template <class C>
  C* As() const {
    return Cast<C>(object_);
  }

  // Same kind and equal content; objects are equal only to themselves.
  friend bool operator==(const Value& a, const Value& b);

 private:
  void ReleaseNested();

  Kind kind_ = Kind::Absent;
  double number_ = 0;
  int64_t integer_ = 0;
  std::shared_ptr<const std::string> text_;
  // Never changed once built (only the destructor takes them apart, when it holds the last
  // reference), so sharing them between copies is safe.
  std::shared_ptr<ValueList> list_;
  std::shared_ptr<ValueMap> map_;
  Object* object_ = nullptr;
};

}  // namespace driverbottom
