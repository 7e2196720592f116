/*
 * Turns a verb line into argument expressions and, later, an expression into text.
 */
#include "policy/common.h"

#include "morvel/utils/log.h"

namespace policy {

driverbottom::ParseMultipleResult ParseArguments(corebottom::Tools* tools, driverbottom::Scope* scope,
                                                 const driverbottom::Tokens& tokens) {
  // Needs at least the verb token, since the copy starts one past begin().
  return tools->Parser()->ParseMultiple(scope, driverbottom::Tokens(tokens.begin() + 1, tokens.end()));
}

std::string EvalText(corebottom::Tools* tools, driverbottom::Expr* expr, std::string_view stopMessage) {
  auto [stringer, ok] = tools->Storage()->EvalAsStringer(expr);
  if (!ok || stringer == nullptr) utils::Stop(stopMessage);
  return stringer->String();
}

}  // namespace policy
