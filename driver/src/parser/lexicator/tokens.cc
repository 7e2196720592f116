/*
 * Builds the tokens a lexer hands on, and renders them as text, dumps, short descriptions and
 * values. A factory called with a line and offset packs the pair into a temporary location, and
 * the token's constructor copies it. Text given to a factory is copied into the arena by KeepText,
 * so the caller's string may go once the call returns. The printing methods share locationText, so
 * a token without a location still prints.
 */
#include "parser/lexicator/tokens.h"

#include <cstring>

#include "morvel/utils/format.h"

namespace lexicator {

using driverbottom::BindingRequirement;
using driverbottom::IndentWriter;
using driverbottom::New;
using driverbottom::Value;
using errorsink::LineLoc;
using errorsink::Location;

namespace {

// A token copies the location it is made with, so this one only lives for the call.
struct at {
  // This conversion lets an at stand where a Location pointer is expected. The temporary lasts
  // until the end of the full expression, so the pointer holds while the constructor copies from
  // it; it must not be stored.
  at(LineLoc* line, int offset) : loc{line, offset} {}
  operator const Location*() const { return &loc; }
  Location loc;
};

}  // namespace

// Empty text takes no arena space and skips memcpy. The copy has no terminating zero, so readers
// must go by the view's size and not treat data() as a C string.
std::string_view KeepText(std::string_view text) {
  if (text.empty()) return {};
  auto* copy = static_cast<char*>(driverbottom::ArenaAllocate(text.size(), 1));
  std::memcpy(copy, text.data(), text.size());
  return {copy, text.size()};
}

std::string BaseToken::locationText() const { return located() ? loc_.String() : "<no loc>"; }

std::string BaseToken::String() const { return locationText(); }

std::string IdentifierToken::String() const { return utils::Sprintf("%s %s", {locationText(), std::string(id_)}); }

void IdentifierToken::DumpTo(IndentWriter& writer) {
  writer.Intro("Identifier");
  writer.AttrsWhere(this);
  writer.IndPrintf("\"%s\"\n", {std::string(id_)});
  writer.EndAttrs();
}

std::string IdentifierToken::ShortDescription() { return std::string(id_); }

// %v keeps the number short (2.5, or 1e+21), while the dump and short description use %f, which
// gives 16.000000 for 16.
std::string NumberToken::String() const { return utils::Sprintf("%s %v", {locationText(), value_}); }

void NumberToken::DumpTo(IndentWriter& writer) {
  writer.Intro("Number[%f]", {value_});
  writer.AttrsWhere(this);
  writer.EndAttrs();
}

std::string NumberToken::ShortDescription() { return utils::Sprintf("Number[%f]", {value_}); }

BindingRequirement NumberToken::Resolve(driverbottom::Resolver&) { return driverbottom::MAY_BE_BOUND; }

Value NumberToken::Eval(driverbottom::RuntimeStorage&) { return Value(value_); }

void StringToken::DumpTo(IndentWriter& writer) {
  writer.Intro("String");
  writer.AttrsWhere(this);
  writer.IndPrintf("\"%s\"\n", {std::string(text_)});
  writer.EndAttrs();
}

// Calls locationText directly because this class's String() is the bare text, without the
// location.
std::string StringToken::ShortDescription() { return utils::Sprintf("%s %s", {locationText(), std::string(text_)}); }

BindingRequirement StringToken::Resolve(driverbottom::Resolver&) { return driverbottom::MAY_BE_BOUND; }

// The value gets its own string, copied from the view.
Value StringToken::Eval(driverbottom::RuntimeStorage&) { return Value(std::string(text_)); }

std::string OperatorToken::String() const { return utils::Sprintf("%s %s", {locationText(), std::string(op_)}); }

std::string PuncToken::String() const { return utils::Sprintf("%s %c", {locationText(), punc_}); }

std::string AdverbToken::String() const { return utils::Sprintf("%s %s", {locationText(), std::string(name_)}); }

// Forwards to the two-argument overload below, which does the construction.
driverbottom::Identifier* NewIdentifierToken(LineLoc* line, int offset, const std::string& text) {
  return NewIdentifierToken(at(line, offset), text);
}

driverbottom::Number* NewNumberToken(LineLoc* line, int offset, double value) {
  return NewNumberToken(at(line, offset), value);
}

driverbottom::StringI* NewStringToken(LineLoc* line, int offset, const std::string& text) {
  return NewStringToken(at(line, offset), text);
}

// Operators, punctuation and adverbs have no factory taking a Location, so these three construct
// the token themselves.
driverbottom::Operator* NewOperatorToken(LineLoc* line, int offset, const std::string& text) {
  return New<OperatorToken>(at(line, offset), text);
}

driverbottom::Punc* NewPuncToken(LineLoc* line, int offset, char32_t punc) {
  return New<PuncToken>(at(line, offset), punc);
}

driverbottom::Adverb* NewAdverbToken(LineLoc* line, int offset, const std::string& text) {
  return New<AdverbToken>(at(line, offset), text);
}

driverbottom::Identifier* NewIdentifierToken(const Location* loc, const std::string& text) {
  return New<IdentifierToken>(loc, text);
}

driverbottom::Number* NewNumberToken(const Location* loc, double value) { return New<NumberToken>(loc, value); }

driverbottom::StringI* NewStringToken(const Location* loc, const std::string& text) {
  return New<StringToken>(loc, text);
}

}  // namespace lexicator
