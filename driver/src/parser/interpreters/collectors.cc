// The list and map collectors: a property written as an empty list or map literal takes its
// members from the nested lines, to any depth. Each collector hands its finished list or map to
// its container when the blocker completes it, so nested members are complete before their
// container is.
#include <vector>

#include "morvel/utils/log.h"
#include "parser/exprs/exprs.h"
#include "parser/interpreters/interpreters.h"
#include "parser/interpreters/offsets.h"
#include "parser/lexicator/tokens.h"

namespace interpreters {

using driverbottom::Expr;
using driverbottom::Identifier;
using driverbottom::Interpreter;
using driverbottom::Tokens;
using errorsink::Location;

namespace {

bool isEmptyList(Expr* e) {
  auto* list = driverbottom::Cast<driverbottom::List>(e);
  return list != nullptr && list->IsEmpty();
}

bool isEmptyMap(Expr* e) {
  auto* map = driverbottom::Cast<driverbottom::Map>(e);
  return map != nullptr && map->IsEmpty();
}

// Where a finished collection goes: the property prop of parent, or a member of addTo.
struct destination {
  driverbottom::PropertyParent* parent;
  Identifier* prop;
  driverbottom::ValueParent* addTo;

  void Deliver(Expr* made) const {
    if (addTo != nullptr) {
      addTo->Add(made);
    } else {
      parent->AddProperty(prop, made);
    }
  }
};

class collectListInterpreter : public Interpreter, public driverbottom::ValueParent {
 public:
  collectListInterpreter(const Location* loc, driverbottom::CoreTools& tools, destination to)
      : loc_(loc), tools_(tools), to_(to) {}

  // Each line is one member.
  Interpreter* HaveTokens(driverbottom::Scope* scope, const Tokens& tokens) override {
    driverbottom::ParseResult parsed = tools_.Parser->Parse(scope, tokens);
    if (!parsed.ok || parsed.expr == nullptr) return NewIgnoreInnerScope();
    // Nested collections take this collector's location, not their own line's.
    if (isEmptyMap(parsed.expr)) return NewCollectMapInnerScope(loc_, tools_, nullptr, nullptr, this);
    if (isEmptyList(parsed.expr)) return NewCollectListInnerScope(loc_, tools_, nullptr, nullptr, this);
    exprs_.push_back(parsed.expr);
    return NewDisallowInnerScope(tools_);
  }

  void Add(Expr* value) override { exprs_.push_back(value); }

  void Completed() override { to_.Deliver(exprs::NewListExpr(loc_, exprs_)); }

 private:
  const Location* loc_;
  driverbottom::CoreTools& tools_;
  destination to_;
  driverbottom::Exprs exprs_;
};

class collectMapInterpreter : public Interpreter, public driverbottom::PropertyParent {
 public:
  collectMapInterpreter(const Location* loc, driverbottom::CoreTools& tools, destination to)
      : tools_(tools), loc_(loc), to_(to) {}

  // Each line is "key <- expr", the key an identifier or a string.
  Interpreter* HaveTokens(driverbottom::Scope* scope, const Tokens& tokens) override {
    if (tokens.size() < 3) {
      tools_.Reporter->Report(0, "line must be of form <key> <- <expr>");
      return NewDisallowInnerScope(tools_);
    }
    Identifier* key = driverbottom::Cast<Identifier>(tokens[0]);
    if (key == nullptr) {
      if (auto* text = driverbottom::Cast<driverbottom::StringI>(tokens[0])) {
        key = lexicator::NewIdentifierToken(text->Loc(), text->Text());
      } else {
        // The rest of the line is still checked, so that its errors show too.
        tools_.Reporter->Report(OffsetOf(tokens[0]), "identifier or string expected");
      }
    }
    auto* op = driverbottom::Cast<driverbottom::Operator>(tokens[1]);
    if (op == nullptr || !op->Is("<-")) {
      tools_.Reporter->Reportf(OffsetOf(tokens[1]), "property <- expr");
      return NewIgnoreInnerScope();
    }
    driverbottom::ParseResult parsed = tools_.Parser->Parse(scope, Tokens(tokens.begin() + 2, tokens.end()));
    if (!parsed.ok || parsed.expr == nullptr || key == nullptr) return NewIgnoreInnerScope();
    if (isEmptyMap(parsed.expr)) return NewCollectMapInnerScope(key->Loc(), tools_, this, key, nullptr);
    if (isEmptyList(parsed.expr)) return NewCollectListInnerScope(key->Loc(), tools_, this, key, nullptr);
    AddProperty(key, parsed.expr);
    return NewDisallowInnerScope(tools_);
  }

  void AddProperty(Identifier* name, Expr* value) override {
    pairs_.push_back(exprs::NewMapPair(name->Loc(), name, value));
  }

  Interpreter* AddAdverb(driverbottom::Adverb*, const Tokens&) override {
    utils::Stop("unimplemented - and should not be called");
  }

  void Completed() override { to_.Deliver(exprs::NewMapExpr(loc_, pairs_)); }

 private:
  driverbottom::CoreTools& tools_;
  const Location* loc_;
  destination to_;
  std::vector<driverbottom::MapEntry*> pairs_;
};

}  // namespace

Interpreter* NewCollectListInnerScope(const Location* loc, driverbottom::CoreTools& tools,
                                      driverbottom::PropertyParent* parent, Identifier* prop,
                                      driverbottom::ValueParent* addTo) {
  return driverbottom::New<collectListInterpreter>(loc, tools, destination{parent, prop, addTo});
}

Interpreter* NewCollectMapInnerScope(const Location* loc, driverbottom::CoreTools& tools,
                                     driverbottom::PropertyParent* parent, Identifier* prop,
                                     driverbottom::ValueParent* addTo) {
  return driverbottom::New<collectMapInterpreter>(loc, tools, destination{parent, prop, addTo});
}

}  // namespace interpreters
