// What ensure, find and coin lines share: the verb line "<verb> <class> ['instance']", the
// property lines under it (the property "name" gives the instance name) and the resolution of
// the class name.
#pragma once

#include <string>

#include "morvel/driverbottom/driverbottom.h"
#include "morvel/drivertop/drivertop.h"
#include "ostrel/corebottom/core.h"

namespace basic {

// The column of a token or expression on its line (0 when it has no location).
int ColumnOf(driverbottom::Locatable* at);

// The class name and instance name read from a resource verb line.
struct ResourceLine {
  bool ok = false;
  driverbottom::Identifier* what = nullptr;
  driverbottom::StringI* named = nullptr;
};

// Checks "<verb> <class-identifier> ['instance-name']"; reports usage at the verb (wrong
// number of tokens) or at the class name (a class that is not an identifier, an instance name
// that is not a text literal).
ResourceLine ReadResourceLine(corebottom::Tools* tools, const driverbottom::Tokens& tokens, const std::string& usage);

// The common state of a resource action and the property handling of its nested lines.
class ResourceAction : public virtual driverbottom::PropertyParent {
 public:
  ResourceAction(corebottom::Tools* tools, driverbottom::Scope* scope, const driverbottom::Location* loc,
                 driverbottom::Identifier* what, driverbottom::StringI* named)
      : tools(tools), scope(scope), loc(loc), what(what), named(named) {}

  // "name" sets the instance name; any other property is kept once, in line order.
  void AddProperty(driverbottom::Identifier* name, driverbottom::Expr* value) override;

  std::string What() { return what->Id(); }

 protected:
  // The instance name's text ("" while there is none).
  std::string nameText();
  // Where the line's object identity is located: the instance name, else the verb.
  const driverbottom::Location* nameLoc();
  // The class as resolved from the line's scope (absent after the resolver reported).
  driverbottom::Value resolveClass(driverbottom::Resolver& resolver);
  void resolveProps(driverbottom::Resolver& resolver);
  // Writes "what", then "resolved" with the resolved class's description or "not-resolved",
  // then "named".
  void dumpClassAndName(driverbottom::IndentWriter& writer, bool resolved, const std::string& resolvedDesc);
  // The properties sorted by name.
  corebottom::Properties sortedProps();

  corebottom::Tools* tools;
  driverbottom::Scope* scope;
  const driverbottom::Location* loc;
  driverbottom::Identifier* what;
  driverbottom::StringI* named;
  corebottom::Properties props;
};

// The verb handler of ensure, find and coin: checks the line, attaches a new action A and
// reads the nested lines as A's properties.
template <class A>
class ResourceCommandHandler : public driverbottom::VerbCommand {
 public:
  ResourceCommandHandler(corebottom::Tools* tools, std::string usage) : tools(tools), usage(std::move(usage)) {}

  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override {
    ResourceLine line = ReadResourceLine(tools, tokens, usage);
    if (!line.ok) return drivertop::NewIgnoreInnerScope();
    auto* action = driverbottom::New<A>(tools, scope, tokens[0]->Loc(), line.what, line.named);
    parent->Attach(action);
    return drivertop::NewPropertiesInnerScope(*tools->Core, action);
  }

 private:
  corebottom::Tools* tools;
  std::string usage;
};

}  // namespace basic
