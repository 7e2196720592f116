#include "parser/exprs/grouping.h"

#include <utility>
#include <vector>

namespace exprs {

using driverbottom::Punc;
using driverbottom::Token;
using driverbottom::Tokens;

std::string groupToken::String() const {
  // Nested groups are flattened with an explicit stack, so the depth of nesting costs no
  // machine stack.
  std::string out;
  bool first = true;
  std::vector<std::pair<const groupToken*, size_t>> stack{{this, 0}};
  while (!stack.empty()) {
    const groupToken* group = stack.back().first;
    size_t at = stack.back().second++;
    if (at == group->Tokens.size()) {
      stack.pop_back();
      continue;
    }
    Token* token = group->Tokens[at];
    if (auto* inner = driverbottom::Cast<const groupToken>(token)) {
      stack.emplace_back(inner, 0);
      continue;
    }
    if (!first) out += ' ';
    out += token->String();
    first = false;
  }
  return out;
}

int OffsetOf(Token* token) {
  const driverbottom::Location* loc = token->Loc();
  return loc == nullptr ? 0 : loc->Offset;
}

namespace {

// A bracket whose closing partner has not been seen yet.
struct openGroup {
  char end;
  Tokens run;  // from the opening bracket on
};

char closerOf(char open) {
  switch (open) {
    case '(':
      return ')';
    case '[':
      return ']';
    case '{':
      return '}';
    default:
      return 0;
  }
}

Token* makeGroup(char end, Tokens run) {
  switch (end) {
    case ')':
      return driverbottom::New<Bracketed>(std::move(run));
    case ']':
      return driverbottom::New<AsList>(std::move(run));
    default:
      return driverbottom::New<AsMap>(std::move(run));
  }
}

}  // namespace

std::optional<Tokens> ReduceParens(errorsink::ErrorRepI& reporter, const Tokens& tokens) {
  // The scan keeps the brackets still open on a stack instead of recursing into each group.
  Tokens top;
  top.reserve(tokens.size());  // at most every token, so it is allocated once
  std::vector<openGroup> open;
  auto failOpen = [&]() {
    for (auto group = open.rbegin(); group != open.rend(); ++group) {
      reporter.Reportf(OffsetOf(group->run.front()), "did not find matching %c", {group->end});
    }
    return std::nullopt;
  };
  for (Token* token : tokens) {
    Tokens& into = open.empty() ? top : open.back().run;
    auto* punc = driverbottom::Cast<Punc>(token);
    if (punc == nullptr) {
      into.push_back(token);
      continue;
    }
    char c = punc->Which();
    if (!open.empty() && c == open.back().end) {
      into.push_back(token);
      openGroup done = std::move(open.back());
      open.pop_back();
      (open.empty() ? top : open.back().run).push_back(makeGroup(done.end, std::move(done.run)));
    } else if (char end = closerOf(c); end != 0) {
      open.push_back(openGroup{end, Tokens{token}});
    } else if (c == ',') {
      into.push_back(token);
    } else {
      reporter.Reportf(OffsetOf(token), "unexpected punc char: %c", {c});
      return failOpen();
    }
  }
  if (!open.empty()) return failOpen();
  return top;
}

}  // namespace exprs
