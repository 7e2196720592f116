#include "morvel/utils/format.h"
#include "parser/exprs/exprs.h"

namespace exprs {

using driverbottom::Value;

BindingRequirement ListExpr::Resolve(driverbottom::Resolver& resolver) {
  // Members report their own failures; the list may be bound whatever they answered.
  for (driverbottom::Expr* member : exprs_) member->Resolve(resolver);
  return driverbottom::MAY_BE_BOUND;
}

Value ListExpr::Eval(driverbottom::RuntimeStorage& storage) {
  driverbottom::ValueList values;
  values.reserve(exprs_.size());
  for (driverbottom::Expr* member : exprs_) values.push_back(storage.Eval(member));
  return Value(std::move(values));
}

std::string ListExpr::ShortDescription() { return utils::Sprintf("List[%d]", {exprs_.size()}); }

std::string ListExpr::String() const { return utils::Sprintf("[<%d>]", {exprs_.size()}); }

void ListExpr::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("List");
  writer.AttrsWhere(this);
  for (size_t k = 0; k < exprs_.size(); k++) writer.NestedAttr(utils::Sprintf("entry %d", {k}), exprs_[k]);
  writer.EndAttrs();
}

ListExpr* NewListExpr(const Location* loc, Exprs exprs) { return driverbottom::New<ListExpr>(loc, std::move(exprs)); }

}  // namespace exprs
