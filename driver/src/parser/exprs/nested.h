// List and map literals nest as deep as a script writes them ([[[...]]], or property lists and
// maps indented level under level). Their Resolve, Eval and DumpTo walk the nesting with an
// explicit stack, so the depth costs no machine stack: the literals met on the way (ListExpr,
// MapExpr and their MapPairs) are handled by the walk itself, every other member by its own
// operation.
#pragma once

#include "morvel/driverbottom/coretools.h"

namespace exprs {

// Resolves every member of the literal and of the literals inside it, depth first in order.
driverbottom::BindingRequirement ResolveNested(driverbottom::Expr* literal, driverbottom::Resolver& resolver);

// The value of a list or map literal. Members that are no literals are evaluated by the
// storage (s.Eval(member)); a literal member gives the value its own Eval would.
driverbottom::Value EvalNested(driverbottom::Expr* literal, driverbottom::RuntimeStorage& storage);

// The dump of a list, map or map pair: the same lines as each node's DumpTo writing its members
// with NestedAttr.
void DumpNested(driverbottom::Describable* node, driverbottom::IndentWriter& writer);

}  // namespace exprs
