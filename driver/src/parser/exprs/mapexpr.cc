#include "morvel/utils/format.h"
#include "parser/exprs/exprs.h"
#include "parser/exprs/nested.h"

namespace exprs {

using driverbottom::Value;

// Maps nest, and hold lists, as deep as a script writes them: the walks of nested.cc take no
// machine stack per level.
BindingRequirement MapExpr::Resolve(driverbottom::Resolver& resolver) { return ResolveNested(this, resolver); }

Value MapExpr::Eval(driverbottom::RuntimeStorage& storage) { return EvalNested(this, storage); }

std::string MapExpr::ShortDescription() { return utils::Sprintf("Map[%d]", {pairs_.size()}); }

std::string MapExpr::String() const { return utils::Sprintf("[<%d>]", {pairs_.size()}); }

// "Map", its location, and each pair as the nested attribute "pair k".
void MapExpr::DumpTo(driverbottom::IndentWriter& writer) { DumpNested(this, writer); }

std::string MapPair::ShortDescription() {
  return utils::Sprintf("MapPair[%s<-%s]", {key_->String(), value_->ShortDescription()});
}

// "MapPair", its location, the key's text as "key" and the value as the nested attribute "value".
void MapPair::DumpTo(driverbottom::IndentWriter& writer) { DumpNested(this, writer); }

MapExpr* NewMapExpr(const Location* loc, std::vector<driverbottom::MapEntry*> pairs) {
  return driverbottom::New<MapExpr>(loc, std::move(pairs));
}

MapPair* NewMapPair(const Location* loc, driverbottom::Identifier* key, driverbottom::Expr* value) {
  return driverbottom::New<MapPair>(loc, key, value);
}

}  // namespace exprs
