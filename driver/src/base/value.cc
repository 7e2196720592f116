/*
 * Gives read access to a tagged value and handles nested lists and maps with explicit work lists
 * in place of recursion, so the depth of nesting costs heap memory and not machine stack. The
 * accessors fall back to shared empty objects, which the comparison relies on when a pointer is
 * null.
 */
#include "morvel/driverbottom/value.h"

#include <utility>
#include <vector>

namespace driverbottom {

namespace {
const std::string kEmptyText;
const ValueList kEmptyList;
const ValueMap kEmptyMap;
}  // namespace

const std::string& Value::Text() const { return text_ ? *text_ : kEmptyText; }
const ValueList& Value::List() const { return list_ ? *list_ : kEmptyList; }
const ValueMap& Value::Map() const { return map_ ? *map_ : kEmptyMap; }

void Value::ReleaseNested() {
  // The lists and maps this value holds the last reference to are taken apart one at a time;
  // their members' own last references are queued instead of being released inside them.
  std::vector<std::shared_ptr<ValueList>> lists;
  std::vector<std::shared_ptr<ValueMap>> maps;
  auto take = [&](Value& v) {
    // A count of one means no other holder, so the container may be taken apart; a shared one is
    // left for its other holders. The move leaves v without it.
    if (v.list_ && v.list_.use_count() == 1) lists.push_back(std::move(v.list_));
    if (v.map_ && v.map_.use_count() == 1) maps.push_back(std::move(v.map_));
  };
  take(*this);
  while (!lists.empty() || !maps.empty()) {
    if (!lists.empty()) {
      std::shared_ptr<ValueList> list = std::move(lists.back());
      // Popped before the members are visited, since take may push to the same vector. The local
      // pointer frees the container at the end of the block, when its members no longer own a last
      // reference to a list or map.
      lists.pop_back();
      for (Value& member : *list) take(member);
    } else {
      std::shared_ptr<ValueMap> map = std::move(maps.back());
      maps.pop_back();
      for (auto& entry : *map) take(entry.second);
    }
  }
}

bool operator==(const Value& a, const Value& b) {
  // Pairs still to compare; nested lists and maps are compared without recursion.
  std::vector<std::pair<const Value*, const Value*>> pending{{&a, &b}};
  while (!pending.empty()) {
    auto [x, y] = pending.back();
    pending.pop_back();
    // Kinds must match before contents are looked at, so an Integer 3 and a Number 3.0 are
    // unequal.
    if (x->kind_ != y->kind_) return false;
    switch (x->kind_) {
      case Value::Kind::Absent:
        break;
      case Value::Kind::Number:
        if (x->number_ != y->number_) return false;
        break;
      case Value::Kind::Integer:
        if (x->integer_ != y->integer_) return false;
        break;
      case Value::Kind::Text:
        if (x->Text() != y->Text()) return false;
        break;
      case Value::Kind::List: {
        const ValueList &xs = x->List(), &ys = y->List();
        // Checked first because the loop indexes both lists by the size of one.
        if (xs.size() != ys.size()) return false;
        for (size_t k = 0; k < xs.size(); k++) pending.emplace_back(&xs[k], &ys[k]);
        break;
      }
      case Value::Kind::Map: {
        const ValueMap &xs = x->Map(), &ys = y->Map();
        if (xs.size() != ys.size()) return false;
        for (auto i = xs.begin(), j = ys.begin(); i != xs.end(); ++i, ++j) {
          if (i->first != j->first) return false;
          pending.emplace_back(&i->second, &j->second);
        }
        break;
      }
      case Value::Kind::Object:
        if (x->object_ != y->object_) return false;
        break;
    }
  }
  return true;
}

}  // namespace driverbottom
