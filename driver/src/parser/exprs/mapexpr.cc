#include "morvel/utils/format.h"
#include "parser/exprs/exprs.h"

namespace exprs {

using driverbottom::Value;

BindingRequirement MapExpr::Resolve(driverbottom::Resolver& resolver) {
  for (driverbottom::MapEntry* pair : pairs_) pair->Value()->Resolve(resolver);
  return driverbottom::MAY_BE_BOUND;
}

Value MapExpr::Eval(driverbottom::RuntimeStorage& storage) {
  driverbottom::ValueMap values;
  for (driverbottom::MapEntry* pair : pairs_) values[pair->Key()->Id()] = storage.Eval(pair->Value());
  return Value(std::move(values));
}

std::string MapExpr::ShortDescription() { return utils::Sprintf("Map[%d]", {pairs_.size()}); }

std::string MapExpr::String() const { return utils::Sprintf("[<%d>]", {pairs_.size()}); }

void MapExpr::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("Map");
  writer.AttrsWhere(this);
  for (size_t k = 0; k < pairs_.size(); k++) writer.NestedAttr(utils::Sprintf("pair %d", {k}), pairs_[k]);
  writer.EndAttrs();
}

std::string MapPair::ShortDescription() {
  return utils::Sprintf("MapPair[%s<-%s]", {key_->String(), value_->ShortDescription()});
}

void MapPair::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("MapPair");
  writer.AttrsWhere(this);
  writer.TextAttr("key", key_->Id());
  writer.NestedAttr("value", value_);
  writer.EndAttrs();
}

MapExpr* NewMapExpr(const Location* loc, std::vector<driverbottom::MapEntry*> pairs) {
  return driverbottom::New<MapExpr>(loc, std::move(pairs));
}

MapPair* NewMapPair(const Location* loc, driverbottom::Identifier* key, driverbottom::Expr* value) {
  return driverbottom::New<MapPair>(loc, key, value);
}

}  // namespace exprs
