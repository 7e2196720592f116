// Small helpers shared by the policy verbs.
#pragma once

#include <string_view>

#include "ostrel/corebottom/corebottom.h"

namespace policy {

// The verb's arguments (the tokens after the verb), each one token or one parenthesised group;
// ok is false when the parser has reported an error.
driverbottom::ParseMultipleResult ParseArguments(corebottom::Tools* tools, driverbottom::Scope* scope,
                                                 const driverbottom::Tokens& tokens);

// The text form of expr's value in the current mode; stops the program with stopMessage when
// the value is absent.
std::string EvalText(corebottom::Tools* tools, driverbottom::Expr* expr, std::string_view stopMessage);

// A list attribute holding each member's own description.
template <class T>
void DumpList(driverbottom::IndentWriter& writer, const std::string& field, const std::vector<T*>& members) {
  writer.ListAttr(field);
  for (T* member : members) member->DumpTo(writer);
  writer.EndList();
}

}  // namespace policy
