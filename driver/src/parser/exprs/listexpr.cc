#include "morvel/utils/format.h"
#include "parser/exprs/exprs.h"
#include "parser/exprs/nested.h"

namespace exprs {

using driverbottom::Value;

// Lists nest as deep as a script writes them: the walks of nested.cc take no machine stack per
// level.
BindingRequirement ListExpr::Resolve(driverbottom::Resolver& resolver) { return ResolveNested(this, resolver); }

Value ListExpr::Eval(driverbottom::RuntimeStorage& storage) { return EvalNested(this, storage); }

std::string ListExpr::ShortDescription() { return utils::Sprintf("List[%d]", {exprs_.size()}); }

std::string ListExpr::String() const { return utils::Sprintf("[<%d>]", {exprs_.size()}); }

// "List", its location, and each member as the nested attribute "entry k".
void ListExpr::DumpTo(driverbottom::IndentWriter& writer) { DumpNested(this, writer); }

ListExpr* NewListExpr(const Location* loc, Exprs exprs) { return driverbottom::New<ListExpr>(loc, std::move(exprs)); }

}  // namespace exprs
