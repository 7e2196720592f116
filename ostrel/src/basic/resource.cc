/*
 * Gives resource verbs their common handling of a line with a class, an optional instance name and
 * properties. ReadResourceLine checks the tokens, AddProperty gathers what follows, and the
 * remaining helpers resolve, locate or dump the result for a concrete action such as find. The
 * name and the property list are the state they share.
 */
#include "basic/resource.h"

#include <algorithm>

namespace basic {

// A null object or one without a location counts as column 0, so callers can report without
// checking first.
int ColumnOf(driverbottom::Locatable* at) {
  const driverbottom::Location* loc = at == nullptr ? nullptr : at->Loc();
  return loc == nullptr ? 0 : loc->Offset;
}

ResourceLine ReadResourceLine(corebottom::Tools* tools, const driverbottom::Tokens& tokens, const std::string& usage) {
  ResourceLine line;
  if (tokens.size() < 2 || tokens.size() > 3) {
    tools->Reporter()->Report(tokens.empty() ? 0 : ColumnOf(tokens[0]), usage);
    return line;
  }
  line.what = driverbottom::Cast<driverbottom::Identifier>(tokens[1]);
  if (line.what == nullptr) {
    tools->Reporter()->Report(ColumnOf(tokens[1]), usage);
    return line;
  }
  if (tokens.size() == 3) {
    line.named = driverbottom::Cast<driverbottom::StringI>(tokens[2]);
    if (line.named == nullptr) {
      tools->Reporter()->Report(ColumnOf(tokens[1]), usage);
      return line;
    }
  }
  // Reached only after the token count and both casts have passed.
  line.ok = true;
  return line;
}

// A property called name never enters props; it sets the instance name. So if the line already
// reads find C "thing", a later name property is a duplicate. For other repeated names the first
// value stays and the second is reported.
void ResourceAction::AddProperty(driverbottom::Identifier* name, driverbottom::Expr* value) {
  errorsink::ErrorRepI* reporter = tools->Reporter();
  if (name->Id() == "name") {
    if (named != nullptr) {
      reporter->Report(ColumnOf(name), "duplicate definition of name");
    } else if (auto* text = driverbottom::Cast<driverbottom::StringI>(value)) {
      named = text;
    } else {
      reporter->Report(ColumnOf(value), "name must be a string");
    }
    return;
  }
  for (const corebottom::Property& p : props) {
    if (p.Name->Id() == name->Id()) {
      reporter->Reportf(ColumnOf(name), "duplicate definition of %s", {name->Id()});
      return;
    }
  }
  props.push_back({name, value});
}

std::string ResourceAction::nameText() { return named == nullptr ? std::string() : named->Text(); }

const driverbottom::Location* ResourceAction::nameLoc() { return named == nullptr ? loc : named->Loc(); }

driverbottom::Value ResourceAction::resolveClass(driverbottom::Resolver& resolver) {
  return resolver.Resolve(scope, what);
}

void ResourceAction::resolveProps(driverbottom::Resolver& resolver) {
  for (const corebottom::Property& p : props) p.Value->Resolve(resolver);
}

void ResourceAction::dumpClassAndName(driverbottom::IndentWriter& writer, bool resolved,
                                      const std::string& resolvedDesc) {
  writer.TextAttr("what", what->Id());
  if (resolved) {
    writer.TextAttr("resolved", resolvedDesc);
  } else {
    writer.TextAttr("not-resolved", what->Id());
  }
  if (named != nullptr) writer.TextAttr("named", named->Text());
}

// Sorts a copy, leaving props in line order: zeta, alpha comes back as alpha, zeta. AddProperty
// refuses repeated names, so no ties arise among the properties it added.
corebottom::Properties ResourceAction::sortedProps() {
  corebottom::Properties sorted = props;
  std::sort(sorted.begin(), sorted.end(),
            [](const corebottom::Property& a, const corebottom::Property& b) { return a.Name->Id() < b.Name->Id(); });
  return sorted;
}

}  // namespace basic
