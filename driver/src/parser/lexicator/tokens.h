// Tokens: the words of a script line as the lexer cuts them. Every kind is a record on
// BaseToken, made once and never changed, and used through the driver's token contracts.
// Number and string tokens are expressions in their own right.
#pragma once

#include <climits>
#include <string>
#include <string_view>

#include "morvel/driverbottom/contracts.h"
#include "morvel/errorsink/location.h"

namespace lexicator {

// A copy of text in the process arena, for token texts that are not a view of a line record.
std::string_view KeepText(std::string_view text);

// Token texts are views of text that lives as long as the token: the lexer hands over views of
// the line record's text where a token's text is a run of it, everything else is copied with
// KeepText. The Viewing tag marks a view that is already kept.
struct Viewing {};

// A token keeps its location inline (a copy of the one it is made with; none when made with
// null), so a token is one arena object. A token made without one holds an offset no line has,
// which saves a flag (and, with its padding, a word) in every token.
class BaseToken : public virtual driverbottom::Token {
 public:
  explicit BaseToken(const errorsink::Location* loc) : loc_(loc == nullptr ? errorsink::Location{nullptr, kUnlocated} : *loc) {}
  const errorsink::Location* Loc() override { return located() ? &loc_ : nullptr; }
  // The location text.
  std::string String() const override;

 protected:
  std::string locationText() const;

 private:
  static constexpr int kUnlocated = INT_MIN;
  bool located() const { return loc_.Offset != kUnlocated; }

  errorsink::Location loc_;
};

class IdentifierToken : public BaseToken, public virtual driverbottom::Identifier {
 public:
  IdentifierToken(const errorsink::Location* loc, std::string_view id) : BaseToken(loc), id_(KeepText(id)) {}
  IdentifierToken(const errorsink::Location* loc, std::string_view kept, Viewing) : BaseToken(loc), id_(kept) {}
  std::string Id() override { return std::string(id_); }
  std::string String() const override;
  void DumpTo(driverbottom::IndentWriter& writer) override;
  // The identifier's text.
  std::string ShortDescription() override;

 private:
  std::string_view id_;
};

class NumberToken : public BaseToken, public virtual driverbottom::Number, public virtual driverbottom::AsNumber {
 public:
  NumberToken(const errorsink::Location* loc, double value) : BaseToken(loc), value_(value) {}
  double F64() override { return value_; }
  std::string String() const override;
  void DumpTo(driverbottom::IndentWriter& writer) override;
  std::string ShortDescription() override;
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;

 private:
  double value_;
};

class StringToken : public BaseToken, public virtual driverbottom::StringI {
 public:
  StringToken(const errorsink::Location* loc, std::string_view text) : BaseToken(loc), text_(KeepText(text)) {}
  StringToken(const errorsink::Location* loc, std::string_view kept, Viewing) : BaseToken(loc), text_(kept) {}
  std::string Text() override { return std::string(text_); }
  // The bare text, without location or quotes.
  std::string String() const override { return std::string(text_); }
  void DumpTo(driverbottom::IndentWriter& writer) override;
  std::string ShortDescription() override;
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;

 private:
  std::string_view text_;
};

class OperatorToken : public BaseToken, public virtual driverbottom::Operator {
 public:
  OperatorToken(const errorsink::Location* loc, std::string_view op) : BaseToken(loc), op_(KeepText(op)) {}
  OperatorToken(const errorsink::Location* loc, std::string_view kept, Viewing) : BaseToken(loc), op_(kept) {}
  bool Is(std::string_view op) override { return op == op_; }
  std::string Op() override { return std::string(op_); }
  std::string String() const override;

 private:
  std::string_view op_;
};

class PuncToken : public BaseToken, public virtual driverbottom::Punc {
 public:
  PuncToken(const errorsink::Location* loc, char32_t punc) : BaseToken(loc), punc_(punc) {}
  bool Is(char p) override { return static_cast<char32_t>(static_cast<unsigned char>(p)) == punc_; }
  // Punctuation characters are all ASCII.
  char Which() override { return static_cast<char>(punc_); }
  std::string String() const override;

 private:
  char32_t punc_;
};

class AdverbToken : public BaseToken, public virtual driverbottom::Adverb {
 public:
  AdverbToken(const errorsink::Location* loc, std::string_view name) : BaseToken(loc), name_(KeepText(name)) {}
  AdverbToken(const errorsink::Location* loc, std::string_view kept, Viewing) : BaseToken(loc), name_(kept) {}
  std::string Name() override { return std::string(name_); }
  std::string String() const override;

 private:
  std::string_view name_;
};

// Constructors at (line, offset); line may be null (the location then prints as "<no loc>").
driverbottom::Identifier* NewIdentifierToken(errorsink::LineLoc* line, int offset, const std::string& text);
driverbottom::Number* NewNumberToken(errorsink::LineLoc* line, int offset, double value);
driverbottom::StringI* NewStringToken(errorsink::LineLoc* line, int offset, const std::string& text);
driverbottom::Operator* NewOperatorToken(errorsink::LineLoc* line, int offset, const std::string& text);
driverbottom::Punc* NewPuncToken(errorsink::LineLoc* line, int offset, char32_t punc);
driverbottom::Adverb* NewAdverbToken(errorsink::LineLoc* line, int offset, const std::string& text);

// The same at an existing location (which may be null).
driverbottom::Identifier* NewIdentifierToken(const errorsink::Location* loc, const std::string& text);
driverbottom::Number* NewNumberToken(const errorsink::Location* loc, double value);
driverbottom::StringI* NewStringToken(const errorsink::Location* loc, const std::string& text);

}  // namespace lexicator
