// Reading the properties that an ensure or coin line hands to a resource kind.
#pragma once

#include <initializer_list>
#include <string>

#include "ostrel/corebottom/core.h"

namespace local {

class Place;

// The expression of the property called name, or null.
driverbottom::Expr* FindProperty(const corebottom::Properties& properties, const std::string& name);

// Where the property called name is written (its name), or null.
const driverbottom::Location* PropertyLoc(const corebottom::Properties& properties, const std::string& name);

// Reports every property whose name is not among known, at the property's location. Answers
// false when one was reported.
bool CheckKnownProperties(corebottom::Tools* tools, const std::string& kind, const corebottom::Properties& properties,
                          std::initializer_list<const char*> known);

// Evaluates expr as a text in the current mode. Reports "<kind> <what> must be a text" at the
// expression and answers false when it has no text form.
bool EvalText(corebottom::Tools* tools, driverbottom::Expr* expr, const std::string& what, std::string& out);

// Evaluates expr as octal permission bits ("0640"); reports "WHAT must be octal digits such as
// EXAMPLE: TEXT" at the expression and answers false when it is not.
bool EvalBits(corebottom::Tools* tools, driverbottom::Expr* expr, const std::string& what, const char* example,
              unsigned& out);

// Takes the "host" property out of properties (the kinds check the rest as before); answers
// its expression, or null.
driverbottom::Expr* TakeHostProperty(corebottom::Properties& properties);

// Where a line acts: this machine when host is null, else the machines of the group it
// evaluates to; null after reporting "the host of WHAT must be a Host" at the expression.
Place* EvalPlace(corebottom::Tools* tools, driverbottom::Expr* host, const std::string& what);

}  // namespace local
