// propertiesInterpreter: the lines nested under a verb that describes a thing, one property per
// line ("name <- expr" or "name <= interpreter") or an adverb line handed to the action.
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

constexpr const char* kPropertyForm = "line must be of form <prop> <- <expr>, <prop> <= <interpreter> or @adverb ...";

// One instance serves a whole block of lines and keeps no state between them: each line is checked
// token by token, and the interpreter returned for it takes the lines nested below. A line that
// fails a check is reported and answered with an ignoring interpreter, so its nested lines raise
// no further reports.
class propertiesInterpreter : public Interpreter {
 public:
  propertiesInterpreter(driverbottom::CoreTools& tools, driverbottom::PropertyParent* parent)
      : tools_(tools), parent_(parent) {}

  void Completed() override { parent_->Completed(); }

  Interpreter* HaveTokens(driverbottom::Scope* scope, const Tokens& tokens) override {
    // Adverbs are tested before the length check, because a bare adverb line has a single token
    // and would otherwise be rejected as too short.
    if (!tokens.empty()) {
      if (auto* adverb = driverbottom::Cast<driverbottom::Adverb>(tokens.front())) {
        return parent_->AddAdverb(adverb, Tokens(tokens.begin() + 1, tokens.end()));
      }
    }
    // An empty line also ends here. The check is what makes tokens[0] to tokens[2] valid below and
    // in both helpers.
    if (tokens.size() < 3) {
      tools_.Reporter->Report(0, kPropertyForm);
      return NewIgnoreInnerScope();
    }
    auto* prop = driverbottom::Cast<Identifier>(tokens[0]);
    if (prop == nullptr) {
      tools_.Reporter->Reportf(OffsetOf(tokens[0]), "property must be an identifier");
      return NewIgnoreInnerScope();
    }
    // A second token that is not an operator leaves op null and falls through to the same report
    // as an unknown operator.
    auto* op = driverbottom::Cast<driverbottom::Operator>(tokens[1]);
    if (op != nullptr && op->Is("<=")) return viaInterpreter(scope, prop, tokens);
    if (op != nullptr && op->Is("<-")) return withValue(scope, prop, tokens);
    tools_.Reporter->Report(OffsetOf(tokens[1]), kPropertyForm);
    return NewIgnoreInnerScope();
  }

 private:
  // name <= Creator ...: the registered creator gives the property its value and interprets the
  // nested lines.
  Interpreter* viaInterpreter(driverbottom::Scope* scope, Identifier* prop, const Tokens& tokens) {
    auto* creatorName = driverbottom::Cast<Identifier>(tokens[2]);
    int at = OffsetOf(tokens[2]);
    if (creatorName == nullptr) {
      tools_.Reporter->Report(at, "property interpreter must be an identifier");
      return NewIgnoreInnerScope();
    }
    std::string name = creatorName->Id();
    driverbottom::Value found = tools_.Recall->Find("prop-interpreter", name);
    if (found.IsAbsent()) {
      tools_.Reporter->Reportf(at, "there is no property interpreter %s", {name});
      // The user already has the report; the log adds close names when the registry can list them.
      if (registry::KnownNames* names = registry::ListerOf(tools_.Recall))
        utils::Logf("%s: there is no property interpreter %s: %s\n",
                    {creatorName->Loc()->String(), name,
                     utils::DidYouMean(name, names->NamesIn("prop-interpreter"), "property interpreters")});
      return NewIgnoreInnerScope();
    }
    auto* creator = found.As<driverbottom::CreateInterpreter>();
    if (creator == nullptr) {
      tools_.Reporter->Reportf(at, "%s is not a property interpreter creator but %T", {name, found});
      return NewIgnoreInnerScope();
    }
    // The creator gets the tokens after its own name, possibly none: for "p <= maker a b" it
    // receives a and b. No property is added here; the creator is given parent_ and prop instead.
    return creator->Create(tools_, scope, parent_, prop, Tokens(tokens.begin() + 3, tokens.end()));
  }

  // name <- expr: an empty list or map literal opens a collector for the members on the nested
  // lines; any other expression is the property's value.
  Interpreter* withValue(driverbottom::Scope* scope, Identifier* prop, const Tokens& tokens) {
    // The expression starts at the third token, so "x <- 1 + 2" parses "1 + 2".
    driverbottom::ParseResult parsed = tools_.Parser->Parse(scope, Tokens(tokens.begin() + 2, tokens.end()));
    if (!parsed.ok || parsed.expr == nullptr) return NewIgnoreInnerScope();
    auto* list = driverbottom::Cast<driverbottom::List>(parsed.expr);
    // Only an empty literal opens a collector: "p <- []" takes its members from the nested lines,
    // while "p <- [1]" is already complete and is added below.
    if (list != nullptr && list->IsEmpty()) {
      return NewCollectListInnerScope(prop->Loc(), tools_, parent_, prop, nullptr);
    }
    auto* map = driverbottom::Cast<driverbottom::Map>(parsed.expr);
    if (map != nullptr && map->IsEmpty()) {
      return NewCollectMapInnerScope(prop->Loc(), tools_, parent_, prop, nullptr);
    }
    parent_->AddProperty(prop, parsed.expr);
    // The value is complete on this line, so nothing may be nested under it.
    return NewDisallowInnerScope(tools_);
  }

  // Both are borrowed, so they must outlive this interpreter.
  driverbottom::CoreTools& tools_;
  driverbottom::PropertyParent* parent_;
};

}  // namespace

Interpreter* NewPropertiesInnerScope(driverbottom::CoreTools& tools, driverbottom::PropertyParent* parent) {
  return driverbottom::New<propertiesInterpreter>(tools, parent);
}

}  // namespace interpreters
