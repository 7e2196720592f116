#include "parser/lexicator/lexer.h"

#include <optional>
#include <string_view>

#include "parser/lexicator/chars.h"
#include "parser/lexicator/numbers.h"
#include "parser/lexicator/tokens.h"

namespace lexicator {

using driverbottom::Tokens;
using errorsink::LineLoc;

namespace {

// The characters a scan works on: bytes for a text that is all ASCII (where every byte is its
// own code point), code points otherwise.
char32_t code(char c) { return static_cast<unsigned char>(c); }
char32_t code(char32_t c) { return c; }

std::string encode(std::string_view text) { return std::string(text); }
std::string encode(std::u32string_view text) { return EncodeUtf8(text); }

// A token's text. Over bytes, a text that is the run of the line at its offset is a view of the
// line record's text (which lives as long as the token); anything else is copied.
struct tokenText {
  std::string_view kept;  // set: a view into the line record
  std::string copy;
};
tokenText textOf(std::string_view line, size_t offset, std::string_view text) {
  if (line.substr(offset, text.size()) == text) return {line.substr(offset, text.size()), {}};
  return {{}, std::string(text)};
}
tokenText textOf(std::u32string_view, size_t, std::u32string_view text) { return {{}, EncodeUtf8(text)}; }

// The token makers: each appends one new token located at (line, start); tokens copy the
// location they are given.
template <class Kind, class Content>
void make(Tokens& toks, LineLoc* line, int start, Content content) {
  const errorsink::Location at{line, start};
  toks.push_back(driverbottom::New<Kind>(&at, std::move(content)));
}
template <class Kind>
void makeText(Tokens& toks, LineLoc* line, int start, const tokenText& text) {
  const errorsink::Location at{line, start};
  if (text.kept.data() != nullptr) {
    toks.push_back(driverbottom::New<Kind>(&at, text.kept, Viewing{}));
  } else {
    toks.push_back(driverbottom::New<Kind>(&at, std::string_view(text.copy)));
  }
}
void punctok(Tokens& toks, LineLoc* line, int start, char32_t p) { make<PuncToken>(toks, line, start, p); }
void numtok(Tokens& toks, LineLoc* line, int start, double value) { make<NumberToken>(toks, line, start, value); }

bool isQuote(char32_t c) { return c == '"' || c == '\''; }

enum class State { start, identifier, number, string, op, adverb, closedString };

// The working state of lexing one line, over its characters (see code above).
template <class Char>
class lineScan {
 public:
  using View = std::basic_string_view<Char>;

  lineScan(errorsink::ErrorRepI& reporter, LineLoc* line, View chars)
      : reporter_(reporter), line_(line), chars_(chars) {
    toks_.reserve(chars.size() / 4 + 2);  // about one token per four characters, once
  }

  Tokens Run();

 private:
  // What a state decided about the current character.
  enum class Next {
    advance,  // go on with the next character
    retry,    // examine the same character again in the (new) state
    moved,    // k_ was set to the next character to examine
    failed,   // an error was reported: the line yields no tokens
    comment,  // the rest of the line is a comment: answer the tokens made so far
  };

  Next startState(char32_t c);
  Next identifierState(char32_t c);
  Next numberState();
  Next stringState(char32_t c);
  Next closedStringState(char32_t c);
  Next operatorState(char32_t c);
  Next adverbState(char32_t c);
  bool atEnd();

  Next fail(int at, const std::string& message) {
    reporter_.Report(at, message);
    return Next::failed;
  }
  int pos(size_t k) const { return static_cast<int>(k); }
  bool pendingIsComment() const { return tok_.size() >= 2 && tok_[0] == '/' && tok_[1] == '/'; }
  View pending() const { return View(tok_); }

  errorsink::ErrorRepI& reporter_;
  LineLoc* line_;
  View chars_;
  size_t k_ = 0;
  State state_ = State::start;
  std::basic_string<Char> tok_;
  size_t offset_ = 0;
  char32_t quoteRune_ = 0;
  Tokens toks_;
  // The end of the last run of number characters collected. Characters dropped from a number
  // are lexed again, and a number starting among them belongs to the same run, so the run is
  // not collected again (which would make lines like 1+1+1+... quadratic).
  size_t runStart_ = 0;
  size_t runEnd_ = 0;
};

template <class Char>
Tokens lineScan<Char>::Run() {
  bool allWhite = true;
  for (Char c : chars_) {
    if (!IsWhiteSpace(code(c))) {
      allWhite = false;
      break;
    }
  }
  if (allWhite) return {};
  while (k_ < chars_.size()) {
    const char32_t c = code(chars_[k_]);
    Next next = Next::failed;
    switch (state_) {
      case State::start:
        next = startState(c);
        break;
      case State::identifier:
        next = identifierState(c);
        break;
      case State::number:
        next = numberState();
        break;
      case State::string:
        next = stringState(c);
        break;
      case State::closedString:
        next = closedStringState(c);
        break;
      case State::op:
        next = operatorState(c);
        break;
      case State::adverb:
        next = adverbState(c);
        break;
    }
    switch (next) {
      case Next::advance:
        k_++;
        break;
      case Next::retry:
      case Next::moved:
        break;
      case Next::failed:
        return {};
      case Next::comment:
        return std::move(toks_);
    }
  }
  if (!atEnd()) return {};
  return std::move(toks_);
}

template <class Char>
typename lineScan<Char>::Next lineScan<Char>::startState(char32_t c) {
  if (IsWhiteSpace(c)) {
    // The caller strips the indentation; a text that still starts with white space is reported
    // rather than ending the program.
    if (k_ == 0) return fail(0, "cannot have leading spaces on a line");
    return Next::advance;
  }
  if (isQuote(c)) {
    quoteRune_ = c;
    tok_.clear();
    offset_ = k_ + 1;
    state_ = State::string;
    return Next::advance;
  }
  if (IsDecimalDigit(c)) {
    offset_ = k_;
    state_ = State::number;
    return Next::retry;  // the number state collects the whole run, this digit first
  }
  if (isSymbol(c) || isIdentifierChar(c)) {
    tok_.assign(1, static_cast<Char>(c));
    offset_ = k_;
    state_ = isSymbol(c) ? State::op : State::identifier;
    return Next::advance;
  }
  if (isPuncChar(c)) {
    punctok(toks_, line_, pos(k_), c);
    return Next::advance;
  }
  if (c == '@') {
    tok_.clear();
    offset_ = k_ + 1;
    state_ = State::adverb;
    return Next::advance;
  }
  reporter_.Reportf(pos(k_), "invalid char '%c'", {c});
  return Next::failed;
}

template <class Char>
typename lineScan<Char>::Next lineScan<Char>::identifierState(char32_t c) {
  if (IsWhiteSpace(c) || isSymbol(c) || isPuncChar(c)) {
    makeText<IdentifierToken>(toks_, line_, pos(offset_), textOf(chars_, offset_, pending()));
    state_ = State::start;
    return Next::retry;
  }
  if (isQuote(c)) return fail(pos(k_), "space required after identifier before string");
  // Characters of no class are dropped silently: ab#cd is the identifier abcd.
  if (isIdentifierChar(c)) tok_.push_back(static_cast<Char>(c));
  return Next::advance;
}

// Collects the run of number characters that starts at offset_, then finishes the number: its
// longest convertible prefix becomes the token and the characters after that prefix are lexed
// again from the start state.
template <class Char>
typename lineScan<Char>::Next lineScan<Char>::numberState() {
  size_t end;
  if (offset_ > runStart_ && offset_ < runEnd_) {
    end = runEnd_;
  } else {
    end = offset_ + 1;
    while (end < chars_.size() && isNumberChar(code(chars_[end]))) end++;
    runStart_ = offset_;
    runEnd_ = end;
  }
  if (end < chars_.size() && isQuote(code(chars_[end]))) {
    return fail(pos(end), "space required after identifier before string");
  }
  const View run(chars_.data() + offset_, end - offset_);
  const std::optional<NumberPrefix> number = LongestNumberPrefix(run);
  if (!number) {
    const std::string shown = encode(run.substr(0, NumberMinimumLength(run)));
    reporter_.Reportf(pos(offset_), "not a valid number: %s", {shown});
    return Next::failed;
  }
  numtok(toks_, line_, pos(offset_), number->value);
  state_ = State::start;
  k_ = offset_ + number->length;
  return Next::moved;
}

template <class Char>
typename lineScan<Char>::Next lineScan<Char>::stringState(char32_t c) {
  if (c == quoteRune_) {
    state_ = State::closedString;
  } else {
    tok_.push_back(static_cast<Char>(c));
  }
  return Next::advance;
}

template <class Char>
typename lineScan<Char>::Next lineScan<Char>::closedStringState(char32_t c) {
  if (c == quoteRune_) {
    // A doubled quote stands for one quote character.
    tok_.push_back(static_cast<Char>(c));
    state_ = State::string;
    return Next::advance;
  }
  if (isIdentifierChar(c)) return fail(pos(k_), "space required after string before identifier");
  if (isNumberChar(c)) return fail(pos(k_), "space required after string before number");
  makeText<StringToken>(toks_, line_, pos(offset_), textOf(chars_, offset_, pending()));
  state_ = State::start;
  return Next::retry;
}

template <class Char>
typename lineScan<Char>::Next lineScan<Char>::operatorState(char32_t c) {
  if (isSymbol(c)) {
    tok_.push_back(static_cast<Char>(c));
    return Next::advance;
  }
  if (pendingIsComment()) return Next::comment;
  makeText<OperatorToken>(toks_, line_, pos(offset_), textOf(chars_, offset_, pending()));
  state_ = State::start;
  return Next::retry;
}

template <class Char>
typename lineScan<Char>::Next lineScan<Char>::adverbState(char32_t c) {
  if (IsWhiteSpace(c)) {
    if (tok_.empty()) return fail(pos(k_), "adverb name required");
    makeText<AdverbToken>(toks_, line_, pos(offset_), textOf(chars_, offset_, pending()));
    state_ = State::start;
    return Next::retry;
  }
  if (IsLetter(c)) {
    tok_.push_back(static_cast<Char>(c));
    return Next::advance;
  }
  return fail(pos(k_), "space required after adverb");
}

// Completes the token pending at the end of the line; false after reporting an error.
template <class Char>
bool lineScan<Char>::atEnd() {
  switch (state_) {
    case State::start:
    case State::number:  // the number state never outlives its run
      return true;
    case State::identifier:
      makeText<IdentifierToken>(toks_, line_, pos(offset_), textOf(chars_, offset_, pending()));
      return true;
    case State::string:
      reporter_.Report(pos(offset_), "unterminated string");
      return false;
    case State::closedString:
      makeText<StringToken>(toks_, line_, pos(offset_), textOf(chars_, offset_, pending()));
      return true;
    case State::op:
      if (!pendingIsComment()) makeText<OperatorToken>(toks_, line_, pos(offset_), textOf(chars_, offset_, pending()));
      return true;
    case State::adverb:
      if (tok_.empty()) {
        reporter_.Report(pos(offset_) - 1, "adverb name required");
        return false;
      }
      makeText<AdverbToken>(toks_, line_, pos(offset_), textOf(chars_, offset_, pending()));
      return true;
  }
  return true;
}

}  // namespace

Tokens LineLexicator::BlockedLine(LineLoc* line) {
  tools_.Reporter->At(line);
  const std::string& text = line->Text;
  bool ascii = true;
  for (char c : text) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii) return lineScan<char>(*tools_.Reporter, line, text).Run();
  const std::u32string chars = DecodeUtf8(text);
  return lineScan<char32_t>(*tools_.Reporter, line, chars).Run();
}

Lexicator* NewLineLexicator(driverbottom::CoreTools& tools, const std::string& file) {
  return driverbottom::New<LineLexicator>(tools, file);
}

}  // namespace lexicator
