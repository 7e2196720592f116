// Positions of tokens on the line being read, for reports through the reporter's current line.
#pragma once

#include "morvel/driverbottom/contracts.h"

namespace interpreters {

// The character position of tok within its line (0 when it has no location).
inline int OffsetOf(driverbottom::Token* tok) {
  const errorsink::Location* loc = tok == nullptr ? nullptr : tok->Loc();
  return loc == nullptr ? 0 : loc->Offset;
}

}  // namespace interpreters
