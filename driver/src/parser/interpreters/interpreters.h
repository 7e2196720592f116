// The line interpreters the driver provides: verb lines dispatched through an extension point
// (with an optional "=> name" assignment), blocks that ignore or refuse their lines, and the
// property interpreters with their list and map collectors.
#pragma once

#include <string>

#include "morvel/driverbottom/coretools.h"

namespace interpreters {

// Lines are verbs registered under forExtensionPoint whose actions attach to attacher; with
// allowAssignments a line may end in "=>" and a variable name.
driverbottom::Interpreter* NewVerbCommandInterpreter(driverbottom::CoreTools& tools,
                                                     driverbottom::AttachResult* attacher,
                                                     const std::string& forExtensionPoint, bool allowAssignments);
// Accepts and drops every line.
driverbottom::Interpreter* NewIgnoreInnerScope();
// Reports "nested content is not allowed here" for every line.
driverbottom::Interpreter* NewDisallowInnerScope(driverbottom::CoreTools& tools);
// Property lines (name <- expr, name <= interpreter, @adverb ...) for parent.
driverbottom::Interpreter* NewPropertiesInnerScope(driverbottom::CoreTools& tools,
                                                   driverbottom::PropertyParent* parent);
// Collects the members of a list, one per line. Exactly one of (parent with prop) and addTo is
// given: the finished list becomes the property prop of parent, or a member of addTo.
driverbottom::Interpreter* NewCollectListInnerScope(const errorsink::Location* loc, driverbottom::CoreTools& tools,
                                                    driverbottom::PropertyParent* parent,
                                                    driverbottom::Identifier* prop, driverbottom::ValueParent* addTo);
// Collects the pairs of a map, one "key <- expr" per line; set up like the list collector.
driverbottom::Interpreter* NewCollectMapInnerScope(const errorsink::Location* loc, driverbottom::CoreTools& tools,
                                                   driverbottom::PropertyParent* parent, driverbottom::Identifier* prop,
                                                   driverbottom::ValueParent* addTo);

// The variable slot an assignment introduces.
class VarHolder : public driverbottom::Holder, public driverbottom::Expr, public driverbottom::HasScope {
 public:
  explicit VarHolder(driverbottom::Identifier* storeFor) : storeFor_(storeFor) {}
  driverbottom::Identifier* VarName() override { return storeFor_; }
  const errorsink::Location* Loc() override { return storeFor_->Loc(); }
  std::string ShortDescription() override;
  std::string String() const override;
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;
  driverbottom::Scope* Scope() override { return nullptr; }
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  driverbottom::Identifier* storeFor_;
};

// The attach result a verb receives for a line ending in "=> name": the container wraps the
// verb's action in an assignment to the variable and receives the wrapped action.
class WithAssignTo : public driverbottom::AttachResult {
 public:
  WithAssignTo(VarHolder* holder, driverbottom::Identifier* assignTo, driverbottom::AttachResult* container)
      : holder_(holder), assignTo_(assignTo), container_(container) {}
  driverbottom::Error Attach(driverbottom::Object* action) override;
  // A wrapper is never asked to wrap: stops the program.
  driverbottom::Object* MakeAssign(driverbottom::Holder* holder, driverbottom::Identifier* assignTo,
                                   driverbottom::Object* action) override;

  VarHolder* Holder() const { return holder_; }
  driverbottom::Identifier* AssignTo() const { return assignTo_; }
  driverbottom::AttachResult* Container() const { return container_; }

 private:
  VarHolder* holder_;
  driverbottom::Identifier* assignTo_;
  driverbottom::AttachResult* container_;
};

// Makes the holder and wrapper for assignTo and introduces the variable in the scope enclosing
// the line being read (a refusal is reported at the variable; the wrapper is answered anyway).
WithAssignTo* WillAssignTo(driverbottom::CoreTools& tools, driverbottom::AttachResult* container,
                           driverbottom::Identifier* assignTo);

}  // namespace interpreters
