// verbCommandInterpreter: dispatches each line to the verb its first word names, looked up under
// one extension point, and handles an optional "=> name" at the end of the line.
#include "morvel/utils/closest.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"
#include "parser/interpreters/interpreters.h"
#include "parser/interpreters/offsets.h"
#include "registry/known_names.h"

namespace interpreters {

using driverbottom::Identifier;
using driverbottom::Interpreter;
using driverbottom::Tokens;

namespace {

struct arrowSplit {
  bool ok = true;                  // false: the line may not be interpreted (an error was reported)
  Tokens cut;                      // the tokens before "=>", when assignTo is set
  Identifier* assignTo = nullptr;  // the variable after "=>", if any
};

class verbCommandInterpreter : public Interpreter {
 public:
  verbCommandInterpreter(driverbottom::CoreTools& tools, driverbottom::AttachResult* attacher, std::string forExtension,
                         bool allowAssign)
      : tools_(tools), attacher_(attacher), forExtension_(std::move(forExtension)), allowAssign_(allowAssign) {}

  void Completed() override {}

  Interpreter* HaveTokens(driverbottom::Scope* scope, const Tokens& tokens) override {
    arrowSplit split = splitOnArrow(tokens);
    if (!split.ok) return NewIgnoreInnerScope();
    // Without an assignment the command is the whole line, which is not copied.
    const Tokens& command = split.assignTo != nullptr ? split.cut : tokens;
    if (command.empty()) {
      tools_.Reporter->Reportf(0, "must have a command");
      return NewIgnoreInnerScope();
    }
    auto* verbName = driverbottom::Cast<Identifier>(command.front());
    if (verbName == nullptr) {
      tools_.Reporter->Report(0, "first token must be an identifier");
      return NewIgnoreInnerScope();
    }
    std::string name = verbName->Id();
    driverbottom::Value found = tools_.Recall->Find(forExtension_, name);
    if (found.IsAbsent()) {
      tools_.Reporter->Reportf(0, "there is no command %s", {name});
      if (registry::KnownNames* names = registry::ListerOf(tools_.Recall))
        utils::Logf("%s: there is no command %s: %s\n",
                    {verbName->Loc()->String(), name, utils::DidYouMean(name, names->NamesIn(forExtension_), "commands here")});
      return NewIgnoreInnerScope();
    }
    auto* verb = found.As<driverbottom::VerbCommand>();
    if (verb == nullptr) {
      tools_.Reporter->Reportf(0, "%s is not a command", {name});
      return NewIgnoreInnerScope();
    }
    driverbottom::AttachResult* attacher = attacher_;
    if (split.assignTo != nullptr) attacher = WillAssignTo(tools_, attacher_, split.assignTo);
    return verb->Handle(attacher, scope, command);
  }

 private:
  // Separates a trailing "=> name" from the command; "=>" anywhere else is an error. Without
  // assignments, "=>" is an ordinary token the verb sees.
  arrowSplit splitOnArrow(const Tokens& tokens) {
    arrowSplit answer;
    if (!allowAssign_) return answer;
    size_t arrow = 0;
    while (arrow < tokens.size()) {
      auto* op = driverbottom::Cast<driverbottom::Operator>(tokens[arrow]);
      if (op != nullptr && op->Is("=>")) break;
      ++arrow;
    }
    if (arrow == tokens.size()) return answer;
    if (arrow + 2 != tokens.size()) {
      tools_.Reporter->Reportf(OffsetOf(tokens[arrow]), "invalid use of =>");
      answer.ok = false;
      return answer;
    }
    auto* var = driverbottom::Cast<Identifier>(tokens.back());
    if (var == nullptr) {
      tools_.Reporter->Reportf(OffsetOf(tokens.back()), "can only assign to a variable");
      answer.ok = false;
      return answer;
    }
    answer.cut.assign(tokens.begin(), tokens.begin() + static_cast<std::ptrdiff_t>(arrow));
    answer.assignTo = var;
    return answer;
  }

  driverbottom::CoreTools& tools_;
  driverbottom::AttachResult* attacher_;
  std::string forExtension_;
  bool allowAssign_;
};

}  // namespace

Interpreter* NewVerbCommandInterpreter(driverbottom::CoreTools& tools, driverbottom::AttachResult* attacher,
                                       const std::string& forExtensionPoint, bool allowAssignments) {
  return driverbottom::New<verbCommandInterpreter>(tools, attacher, forExtensionPoint, allowAssignments);
}

}  // namespace interpreters
