#include "parser/exprs/reducer.h"

#include <iterator>

#include "morvel/utils/log.h"
#include "parser/exprs/exprs.h"
#include "parser/exprs/grouping.h"

namespace exprs {

using driverbottom::Expr;
using driverbottom::Function;
using driverbottom::Token;
using driverbottom::Tokens;

namespace {

const char* const PREFIX = "prefix";
const char* const INFIX = "infix";
const char* const POSTFIX = "postfix";

// Whether f is reduced before g, its right neighbour: the higher precedence first; at equal
// precedence f exactly when it associates to the left.
bool figurePrec(Function* f, Function* g) {
  int fp = f->Precedence(), gp = g->Precedence();
  if (fp != gp) return fp > gp;
  return f->Associativity();
}

[[noreturn]] void invalidFixity(const std::string& fixity) { utils::StopThroughLoggerf("invalid fixity %s", {fixity}); }

bool isComma(Token* token) {
  auto* punc = driverbottom::Cast<driverbottom::Punc>(token);
  return punc != nullptr && punc->Which() == ',';
}

}  // namespace

Expr* reducer::ParseOne(const Tokens& grouped) {
  if (grouped.size() == 1) return ParseToken(grouped.front());
  return std::get<resultStep>(run(parseTokens(grouped.begin(), grouped.end()))).expr;
}

Expr* reducer::ParseToken(Token* grouped) {
  // A lone token that is no function symbol is its own operand: the scan would find nothing to
  // reduce and hand it to asExpr, so that is done at once.
  if (matchFunc(grouped) == nullptr) return std::get<resultStep>(run(asExprStep{grouped})).expr;
  const Tokens alone{grouped};
  return std::get<resultStep>(run(parseTokens(alone.begin(), alone.end()))).expr;
}

reducer::step reducer::run(step next) {
  for (;;) {
    if (auto* wanted = std::get_if<asExprStep>(&next)) {
      next = asExpr(wanted->token);
    } else if (frames_.empty()) {
      return next;
    } else {
      next = resume(std::get<resultStep>(next).expr);
    }
  }
}

reducer::step reducer::fail() { return resultStep{nullptr}; }

Function* reducer::matchFunc(Token* token) {
  if (driverbottom::Cast<reducedToken>(token) != nullptr) return nullptr;
  if (auto* id = driverbottom::Cast<driverbottom::Identifier>(token)) {
    if (auto* fn = tools_.Recall->Find("function-defn", id->Id()).As<Function>()) return fn;
  }
  if (auto* op = driverbottom::Cast<driverbottom::Operator>(token)) {
    return tools_.Recall->Find("function-defn", op->Op()).As<Function>();
  }
  return nullptr;
}

reducer::step reducer::parseTokens(Tokens::const_iterator from, Tokens::const_iterator to) {
  workList& list = lists_.emplace_back();
  list.push_back(nullptr);  // the bound before the first token
  list.insert(list.end(), from, to);
  parseFrame frame;
  frame.list = &list;
  frame.scan = std::next(list.begin());
  frames_.push_back(std::move(frame));
  return scanOn();
}

reducer::step reducer::scanOn() {
  auto& frame = std::get<parseFrame>(frames_.back());
  while (frame.scan != frame.list->end()) {
    Function* fn = matchFunc(*frame.scan);
    if (fn == nullptr) {
      ++frame.scan;
      continue;
    }
    // The pending function goes first: it is reduced before this one is looked at again.
    if (!frame.pending.empty() && figurePrec(frame.pending.back().fn, fn)) {
      return reduceRun(frame.pending.back().fn->Fixity(), frame.scan);
    }
    frame.pending.push_back({frame.scan, fn});
    ++frame.scan;
  }
  // At the end every pending function waits on no neighbour: the rightmost goes first.
  if (frame.pending.size() > 1) return reduceRun(frame.pending.back().fn->Fixity(), frame.list->end());
  return reduceLast();
}

reducer::step reducer::reduceRun(const std::string& fixity, pos successor) {
  // The rightmost pending function, with the tokens between it and its neighbours that its
  // fixity takes: [F M] for prefix, [B F] for postfix, [B F M] for infix.
  auto& frame = std::get<parseFrame>(frames_.back());
  pendingFunc f = frame.pending.back();
  frame.pending.pop_back();
  pos left = frame.pending.empty() ? frame.list->begin() : frame.pending.back().at;
  if (fixity == PREFIX) {
    frame.runBefore = std::prev(f.at), frame.runEnd = successor;
  } else if (fixity == POSTFIX) {
    frame.runBefore = left, frame.runEnd = std::next(f.at);
  } else if (fixity == INFIX) {
    frame.runBefore = left, frame.runEnd = successor;
  } else {
    invalidFixity(fixity);
  }
  frame.runLoc = (*std::next(frame.runBefore))->Loc();
  return reduce(*f.at, f.fn, frame.runBefore, f.at, frame.runEnd);
}

reducer::step reducer::reduceLast() {
  // The last function symbol receives everything before and after it; its result is the
  // result of the whole list.
  auto& frame = std::get<parseFrame>(frames_.back());
  workList& list = *frame.list;
  std::vector<pendingFunc> pending = std::move(frame.pending);
  frames_.pop_back();
  pos first = std::next(list.begin());
  if (pending.empty()) {
    if (first == list.end()) {
      tools_.Reporter->Reportf(0, "no expression found");
      return fail();
    }
    if (std::next(first) == list.end()) return asExprStep{*first};
    tools_.Reporter->Reportf(OffsetOf(*first), "no function symbol found in this expression");
    return fail();
  }
  pendingFunc f = pending.back();
  bool hasBefore = f.at != first;
  pos after = std::next(f.at);
  std::string fixity = f.fn->Fixity();
  if (fixity == PREFIX && hasBefore) {
    // Also when nothing follows: a prefix function never receives arguments before it.
    tools_.Reporter->Reportf(OffsetOf(*first), "prefix operator cannot have arguments beforehand");
    return fail();
  }
  if (after != list.end()) {
    if (fixity == POSTFIX) {
      tools_.Reporter->Reportf(OffsetOf(*after), "postfix operator cannot have arguments afterwards");
      return fail();
    }
    if (fixity != PREFIX && fixity != INFIX) invalidFixity(fixity);
  }
  return reduce(*f.at, f.fn, list.begin(), f.at, list.end());
}

reducer::step reducer::reduce(Token* me, Function* fn, pos before, pos f, pos end) {
  reduceFrame frame;
  frame.me = me;
  frame.fn = fn;
  frame.sides[0].assign(std::next(before), f);
  frame.sides[1].assign(std::next(f), end);
  frames_.push_back(std::move(frame));
  return makeArgs();
}

reducer::step reducer::makeArgs() {
  // Both sides are always turned into operands, so the problems of both are reported; within a
  // side, the first failure ends it.
  auto& frame = std::get<reduceFrame>(frames_.back());
  for (; frame.side < 2; frame.side++, frame.next = 0) {
    Tokens& side = frame.sides[frame.side];
    if (frame.ok[frame.side] && frame.next < side.size()) return asExprStep{side[frame.next++]};
  }
  Expr* made = nullptr;
  if (frame.ok[0] && frame.ok[1]) made = frame.fn->ReduceExpr(frame.me, frame.args[0], frame.args[1]);
  frames_.pop_back();
  return resultStep{made};
}

reducer::step reducer::asExpr(Token* token) {
  if (auto* placed = driverbottom::Cast<reducedToken>(token)) return resultStep{placed->expr};
  if (auto* group = driverbottom::Cast<Bracketed>(token)) {
    if (group->IsEmpty()) {
      tools_.Reporter->Reportf(OffsetOf(group), "no expression found in ()");
      return fail();
    }
    return parseTokens(group->Tokens.begin() + 1, group->Tokens.end() - 1);
  }
  if (auto* group = driverbottom::Cast<AsList>(token)) return ReduceListExpr(group->Tokens);
  if (auto* group = driverbottom::Cast<AsMap>(token)) {
    // ReduceMapExpr: only the empty map has a literal.
    if (group->IsEmpty()) return resultStep{NewMapExpr(nullptr, {})};
    tools_.Reporter->Reportf(OffsetOf(group), "not implemented: a map literal with entries");
    return fail();
  }
  if (auto* expr = driverbottom::Cast<Expr>(token)) return resultStep{expr};
  if (auto* id = driverbottom::Cast<driverbottom::Identifier>(token)) return resultStep{VarRefer(scope_, id)};
  if (auto* op = driverbottom::Cast<driverbottom::Operator>(token)) {
    tools_.Reporter->ReportAtf(op->Loc(), "undefined operator: %s", {op->Op()});
    return fail();
  }
  tools_.Reporter->Reportf(OffsetOf(token), "cannot interpret type %T as Expr", {token});
  return fail();
}

reducer::step reducer::ReduceListExpr(const Tokens& tokens) {
  if (tokens.size() == 2) return resultStep{NewListExpr(nullptr, {})};
  frames_.push_back(listFrame{&tokens, 1, tokens.size() - 1, {}});
  return nextElement();
}

reducer::step reducer::nextElement() {
  auto& frame = std::get<listFrame>(frames_.back());
  const Tokens& tokens = *frame.tokens;
  if (frame.at == frame.end) {
    Expr* list = NewListExpr(nullptr, std::move(frame.exprs));
    frames_.pop_back();
    return resultStep{list};
  }
  // splitComma: the element runs to the first comma; commas inside nested groups are hidden in
  // their grouping tokens.
  size_t comma = frame.at;
  while (comma < frame.end && !isComma(tokens[comma])) comma++;
  const char* problem = nullptr;
  if (comma == frame.at) {
    problem = "unexpected comma at start of list element";
  } else if (comma + 1 == frame.end) {
    problem = "unexpected comma at end of list";
  }
  if (problem != nullptr) {
    tools_.Reporter->Reportf(OffsetOf(tokens[comma]), problem);
    frames_.pop_back();
    return fail();
  }
  size_t from = frame.at;
  frame.at = comma < frame.end ? comma + 1 : frame.end;
  return parseTokens(tokens.begin() + from, tokens.begin() + comma);
}

reducer::step reducer::resume(Expr* result) {
  frame& top = frames_.back();
  if (auto* parse = std::get_if<parseFrame>(&top)) {
    // A run was reduced: its result takes its place and the scan goes on.
    if (result == nullptr) {
      frames_.pop_back();
      return fail();
    }
    workList& list = *parse->list;
    list.erase(std::next(parse->runBefore), parse->runEnd);
    list.insert(parse->runEnd, &reduced_.emplace_back(result, parse->runLoc));
    return scanOn();
  }
  if (auto* args = std::get_if<reduceFrame>(&top)) {
    if (result == nullptr) {
      args->ok[args->side] = false;
    } else {
      args->args[args->side].push_back(result);
    }
    return makeArgs();
  }
  auto& list = std::get<listFrame>(top);
  if (result == nullptr) {
    frames_.pop_back();
    return fail();
  }
  list.exprs.push_back(result);
  return nextElement();
}

}  // namespace exprs
