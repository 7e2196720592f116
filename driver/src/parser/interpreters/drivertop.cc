// The public constructors modules use to answer the driver's standard interpreters.
#include "morvel/drivertop/drivertop.h"

#include "parser/interpreters/interpreters.h"

namespace drivertop {

// With allowAssign true, "ensure C => d" gives the verb a WithAssignTo around parent; with false
// the verb gets parent itself and the arrow among its tokens.
driverbottom::Interpreter* NewVerbCommandInterpreter(driverbottom::CoreTools& tools, driverbottom::AttachResult* parent,
                                                     const std::string& forExtensionPoint, bool allowAssign) {
  return interpreters::NewVerbCommandInterpreter(tools, parent, forExtensionPoint, allowAssign);
}

driverbottom::Interpreter* NewDisallowInnerScope(driverbottom::CoreTools& tools) {
  return interpreters::NewDisallowInnerScope(tools);
}

// All calls answer one instance, so a caller can compare pointers to tell that nested lines are
// dropped.
driverbottom::Interpreter* NewIgnoreInnerScope() { return interpreters::NewIgnoreInnerScope(); }

driverbottom::Interpreter* NewPropertiesInnerScope(driverbottom::CoreTools& tools,
                                                   driverbottom::PropertyParent* parent) {
  return interpreters::NewPropertiesInnerScope(tools, parent);
}

}  // namespace drivertop
