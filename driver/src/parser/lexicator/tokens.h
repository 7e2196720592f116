// Tokens: the words of a script line as the lexer cuts them. Every kind is a record on
// BaseToken, made once and never changed, and used through the driver's token contracts.
// Number and string tokens are expressions in their own right.
#pragma once

#include <string>
#include <string_view>

#include "morvel/driverbottom/contracts.h"
#include "morvel/errorsink/location.h"

namespace lexicator {

// A token keeps its location inline (a copy of the one it is made with; none when made with
// null), so a token is one arena object.
class BaseToken : public virtual driverbottom::Token {
 public:
  explicit BaseToken(const errorsink::Location* loc) : loc_(loc == nullptr ? errorsink::Location{} : *loc), located_(loc != nullptr) {}
  const errorsink::Location* Loc() override { return located_ ? &loc_ : nullptr; }
  // The location text.
  std::string String() const override;

 protected:
  std::string locationText() const;

 private:
  errorsink::Location loc_;
  bool located_;
};

class IdentifierToken : public BaseToken, public virtual driverbottom::Identifier {
 public:
  IdentifierToken(const errorsink::Location* loc, std::string id) : BaseToken(loc), id_(std::move(id)) {}
  std::string Id() override { return id_; }
  std::string String() const override;
  void DumpTo(driverbottom::IndentWriter& writer) override;
  // The identifier's text.
  std::string ShortDescription() override;

 private:
  std::string id_;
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
  StringToken(const errorsink::Location* loc, std::string text) : BaseToken(loc), text_(std::move(text)) {}
  std::string Text() override { return text_; }
  // The bare text, without location or quotes.
  std::string String() const override { return text_; }
  void DumpTo(driverbottom::IndentWriter& writer) override;
  std::string ShortDescription() override;
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  driverbottom::Value Eval(driverbottom::RuntimeStorage& storage) override;

 private:
  std::string text_;
};

class OperatorToken : public BaseToken, public virtual driverbottom::Operator {
 public:
  OperatorToken(const errorsink::Location* loc, std::string op) : BaseToken(loc), op_(std::move(op)) {}
  bool Is(std::string_view op) override { return op == op_; }
  std::string Op() override { return op_; }
  std::string String() const override;

 private:
  std::string op_;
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
  AdverbToken(const errorsink::Location* loc, std::string name) : BaseToken(loc), name_(std::move(name)) {}
  std::string Name() override { return name_; }
  std::string String() const override;

 private:
  std::string name_;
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
