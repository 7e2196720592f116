#include "morvel/driverbottom/value.h"

namespace driverbottom {

namespace {
const std::string kEmptyText;
const ValueList kEmptyList;
const ValueMap kEmptyMap;
}  // namespace

const std::string& Value::Text() const { return text_ ? *text_ : kEmptyText; }
const ValueList& Value::List() const { return list_ ? *list_ : kEmptyList; }
const ValueMap& Value::Map() const { return map_ ? *map_ : kEmptyMap; }

bool operator==(const Value& a, const Value& b) {
  if (a.kind_ != b.kind_) return false;
  switch (a.kind_) {
    case Value::Kind::Absent:
      return true;
    case Value::Kind::Number:
      return a.number_ == b.number_;
    case Value::Kind::Integer:
      return a.integer_ == b.integer_;
    case Value::Kind::Text:
      return a.Text() == b.Text();
    case Value::Kind::List:
      return a.List() == b.List();
    case Value::Kind::Map:
      return a.Map() == b.Map();
    case Value::Kind::Object:
      return a.object_ == b.object_;
  }
  return false;
}

}  // namespace driverbottom
