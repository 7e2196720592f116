// Small stand-ins for the driver's services and for other modules' destinations, for the unit
// tests of the file and policy verbs. Each records what it is asked so tests can check calls.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "morvel/testhelpers/nullstorage.h"
#include "morvel/utils/format.h"
#include "ostrel/corebottom/corebottom.h"

namespace fakes {

using driverbottom::Location;
using driverbottom::Value;

// Reads a reader to its end: the content, or "error: ..." when a read fails.
inline std::string ReadAll(corebottom::Reader* reader) {
  std::string content;
  char buffer[256];
  for (;;) {
    // A failed read also gives a count of 0, so the error must be tested before the end of input.
    // Content gathered before the failure is dropped.
    auto [got, err] = reader->Read(buffer, sizeof buffer);
    if (err) return "error: " + err.Text();
    if (got == 0) return content;
    content.append(buffer, got);
  }
}

// A destination that records every call, as "pour <prefix><name> = <content>" and
// "relative <prefix><name>"; nested destinations share the log and extend the prefix.
class RecordingDest : public corebottom::FileDest {
 public:
  // The log is borrowed and must outlive this destination and those nested in it.
  RecordingDest(std::vector<std::string>* log, std::string prefix = "") : log_(log), prefix_(std::move(prefix)) {}

  void PourInto(const std::string& name, corebottom::Reader* reader) override {
    // The content is read within the call, because the pourer closes the reader as soon as
    // PourInto returns.
    log_->push_back("pour " + prefix_ + name + " = " + ReadAll(reader));
    if (onPour) onPour();
  }
  corebottom::RelativeResult Relative(const std::string& name) override {
    log_->push_back("relative " + prefix_ + name);
    // The bare name is compared, so the refusal applies at whatever depth that name turns up. The
    // call has been logged by then.
    if (name == failRelative) return {nullptr, driverbottom::Error::New("no room for " + name)};
    auto* nested = driverbottom::New<RecordingDest>(log_, prefix_ + name + "/");
    // The settings are copied when the nested destination is made; changing them on the parent
    // later does not reach it.
    nested->onPour = onPour;
    nested->failRelative = failRelative;
    return {nested, driverbottom::Error()};
  }

  std::function<void()> onPour;
  std::string failRelative;

 private:
  std::vector<std::string>* log_;
  std::string prefix_;
};

// Hands out one and the same destination on each request and counts the requests. The destination
// is a member, so the pointer is good only as long as the holder lives.
class RecordingHolder : public corebottom::DestHolder {
 public:
  explicit RecordingHolder(std::vector<std::string>* log) : dest(log) {}
  corebottom::FileDest* ObtainDest() override {
    obtained++;
    return &dest;
  }
  RecordingDest dest;
  int obtained = 0;
};

// An expression with a fixed value that counts its resolutions.
class ConstExpr : public driverbottom::Expr {
 public:
  ConstExpr(Value value, const Location* loc, std::string name)
      : value_(std::move(value)), loc_(loc), name_(std::move(name)) {}
  Value Eval(driverbottom::RuntimeStorage&) override { return value_; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override {
    resolved++;
    // A test that needs another binding requirement sets answer before the expression is resolved.
    return answer;
  }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "Const[" + name_ + "]"; }
  std::string String() const override { return name_; }
  void DumpTo(driverbottom::IndentWriter& writer) override { writer.Intro("Const %s\n", {name_}); }
  int resolved = 0;
  driverbottom::BindingRequirement answer = driverbottom::MAY_BE_BOUND;

 private:
  Value value_;
  const Location* loc_;
  std::string name_;
};

// An expression whose value depends on the storage's mode (absent in modes it does not know).
class PerModeExpr : public ConstExpr {
 public:
  // The base class gets an empty value that is not used, since Eval is overridden; resolving and
  // describing are inherited.
  PerModeExpr(std::map<int, Value> values, const Location* loc)
      : ConstExpr(Value(), loc, "per-mode"), values_(std::move(values)) {}
  Value Eval(driverbottom::RuntimeStorage& storage) override {
    // The mode is asked for at each evaluation, so one expression changes its value after SetMode.
    auto found = values_.find(storage.CurrentMode());
    return found == values_.end() ? Value() : found->second;
  }

 private:
  std::map<int, Value> values_;
};

// A token standing for one argument; the fake parser answers its expression, or a ConstExpr
// of its value.
class ValueToken : public driverbottom::Token {
 public:
  ValueToken(Value value, const Location* loc, std::string text)
      : value(std::move(value)), loc(loc), text(std::move(text)) {}
  const Location* Loc() override { return loc; }
  std::string String() const override { return text; }
  Value value;
  const Location* loc;
  std::string text;
  // When set, the parser answers this very object and ignores value, so a test can keep hold of
  // the expression and check its resolved count.
  driverbottom::Expr* expr = nullptr;
};

// Turns tokens into expressions one for one and in order, without looking at any syntax.
class FakeParser : public driverbottom::ExprParser {
 public:
  driverbottom::ParseResult Parse(driverbottom::Scope*, const driverbottom::Tokens&) override { return {}; }
  driverbottom::ParseMultipleResult ParseMultiple(driverbottom::Scope*, const driverbottom::Tokens& tokens) override {
    // The flag is not reset here: it applies to each later call until the test clears it. The
    // expressions are filled in even then.
    driverbottom::ParseMultipleResult result{{}, !failNext};
    for (driverbottom::Token* token : tokens) {
      // The tokens must be ValueTokens, as Services makes them, because the result of the cast is
      // used at once.
      auto* valued = dynamic_cast<ValueToken*>(token);
      if (valued->expr != nullptr) {
        result.exprs.push_back(valued->expr);
      } else {
        result.exprs.push_back(driverbottom::New<ConstExpr>(valued->value, valued->loc, valued->text));
      }
    }
    return result;
  }
  bool failNext = false;
};

// Records reports as "<offset>: <message>".
class FakeReporter : public errorsink::ErrorRepI {
 public:
  // Line positions are ignored, so a report is identified by its offset alone.
  void At(errorsink::LineLoc*) override {}
  bool HasErrors() override { return !reports.empty(); }
  void Report(int offset, const std::string& message) override {
    reports.push_back(std::to_string(offset) + ": " + message);
  }
  void ReportAtf(const Location* location, std::string_view format, const utils::Args& args) override {
    // A location with offset 7 and the message "bad" gives "7: bad", the same form as Report
    // makes.
    reports.push_back(std::to_string(location->Offset) + ": " + utils::Sprintf(format, args));
  }
  void Reportf(int offset, std::string_view format, const utils::Args& args) override {
    Report(offset, utils::Sprintf(format, args));
  }
  std::vector<std::string> reports;
};

// Wraps plain text for EvalAsStringer when a value is not a Stringer itself.
class TextStringer : public driverbottom::Stringer {
 public:
  explicit TextStringer(std::string text) : text_(std::move(text)) {}
  std::string String() const override { return text_; }

 private:
  std::string text_;
};

// Serves by its identity: FakeStorage uses the holder's address as part of its key, so two holders
// at the same location remain distinct.
class FakeHolder : public driverbottom::ResolvableHolder {
 public:
  explicit FakeHolder(const Location* loc) : loc_(loc) {}
  driverbottom::Identifier* VarName() override { return nullptr; }
  void Resolve(driverbottom::RuntimeStorage&) override {}
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "FakeHolder[]"; }
  void DumpTo(driverbottom::IndentWriter&) override {}

 private:
  const Location* loc_;
};

// Values per holder and mode (no steps); evaluation asks the expression itself.
class FakeStorage : public testhelpers::NullStorage {
 public:
  // Binding again in the same mode replaces the value; values bound in other modes stay.
  void Bind(driverbottom::Holder* holder, const Value& value) override { values[{holder, mode}] = value; }
  int CurrentMode() override { return mode; }
  Value Eval(driverbottom::Expr* expr) override { return expr == nullptr ? Value() : expr->Eval(*this); }
  std::pair<driverbottom::Stringer*, bool> EvalAsStringer(driverbottom::Expr* expr) override {
    Value value = Eval(expr);
    // An absent value gives false and no stringer. A value that holds a Stringer is answered as
    // that object, and anything else is turned into text and wrapped.
    if (value.IsAbsent()) return {nullptr, false};
    if (auto* stringer = value.As<driverbottom::Stringer>()) return {stringer, true};
    return {driverbottom::New<TextStringer>(utils::ValueText(value)), true};
  }
  Value Get(driverbottom::Holder* holder) override { return GetCoin(holder, mode); }
  Value GetCoin(driverbottom::Holder* holder, int from) override {
    // A negative mode means the current one: with mode 3, asking from -1 looks under 3, while
    // asking from 1 looks under 1.
    auto found = values.find({holder, from < 0 ? mode : from});
    return found == values.end() ? Value() : found->second;
  }
  Value GetCoinFrom(driverbottom::Holder* holder, const std::vector<int>& modes) override {
    // The order of the list decides: for modes 2 then 0, a value bound in 2 wins, and 0 is used
    // only if 2 has none. HasCoin makes the choice, so a value that was bound but is itself absent
    // still ends the search.
    for (int m : modes)
      if (HasCoin(holder, m)) return GetCoin(holder, m);
    return Value();
  }
  bool HasCoin(driverbottom::Holder* holder, int from) override {
    return values.count({holder, from < 0 ? mode : from});
  }
  bool IsMode(int m) override { return m == mode; }
  driverbottom::ResolvableHolder* NewObjId(const Location* loc) override {
    // Each call makes a new holder, even for a location seen before; ids keeps them in order of
    // creation so that a test can find them.
    ids.push_back(driverbottom::New<FakeHolder>(loc));
    return ids.back();
  }
  driverbottom::ResolvableHolder* PendingObjId(const Location* loc) override { return NewObjId(loc); }
  // Nothing is cleared, so going back to an earlier mode finds its values again.
  void SetMode(int m) override { mode = m; }

  int mode = 0;
  std::map<std::pair<driverbottom::Holder*, int>, Value> values;
  std::vector<driverbottom::ResolvableHolder*> ids;
};

// Records every value presented.
class RecordingPresenter : public corebottom::ValuePresenter {
 public:
  void NotFound() override { notFound++; }
  void Present(const Value& value) override { presented.push_back(value); }
  void WantDestruction(const Location*) override {}
  std::vector<Value> presented;
  int notFound = 0;
};

// Records what is attached; answers no error.
class RecordingParent : public driverbottom::AttachResult {
 public:
  driverbottom::Error Attach(driverbottom::Object* item) override {
    attached.push_back(item);
    return driverbottom::Error();
  }
  // Assignments are not supported here: the answer is null and nothing is recorded.
  driverbottom::Object* MakeAssign(driverbottom::Holder*, driverbottom::Identifier*, driverbottom::Object*) override {
    return nullptr;
  }
  std::vector<driverbottom::Object*> attached;
};

// Writes a compact record of the dump calls, one line per call.
class RecordingWriter : public driverbottom::IndentWriter {
 public:
  void AttrsWhere(driverbottom::Locatable*) override { lines.push_back("{"); }
  void EndAttrs() override { lines.push_back("}"); }
  void EndList() override { lines.push_back("]"); }
  void IndPrintf(std::string_view format, const utils::Args& args) override {
    // A newline in the format stays part of the recorded line, so expected lines must contain it.
    lines.push_back(utils::Sprintf(format, args));
  }
  // Indentation leaves no trace; nesting shows only through the bracket lines.
  void Indent() override {}
  void Intro(std::string_view format, const utils::Args& args) override {
    lines.push_back(utils::Sprintf(format, args));
  }
  void ListAttr(const std::string& field) override { lines.push_back(field + ": ["); }
  void NestedAttr(const std::string& field, driverbottom::Describable* object) override {
    // The nested object writes its own lines right after this one. A null object leaves just the
    // field line.
    lines.push_back(field + ":");
    if (object != nullptr) object->DumpTo(*this);
  }
  void TextAttr(const std::string& field, const Value& value) override {
    lines.push_back(field + ": " + utils::ValueText(value));
  }
  void UnIndent() override {}
  std::vector<std::string> lines;
};

// Resolves nothing; the fake expressions do not ask it.
class FakeResolver : public driverbottom::Resolver {
 public:
  void ErrorAtf(const Location*, std::string_view, const utils::Args&) override {}
  Value Resolve(driverbottom::Scope*, driverbottom::Identifier*) override { return Value(); }
};

// CoreTools and Tools over the fakes above.
struct Services {
  // The tools point at members of this same object, so it must stay where it is and outlive
  // whatever uses them. The resolver is not wired in; a test passes it where one is needed.
  Services() {
    core.Reporter = &reporter;
    core.Storage = &storage;
    core.Parser = &parser;
  }
  FakeReporter reporter;
  FakeStorage storage;
  FakeParser parser;
  FakeResolver resolver;
  driverbottom::CoreTools core;
  corebottom::Options options;
  // Takes the addresses of the two members declared before it, which the constructor body then
  // fills in through core.
  corebottom::Tools tools{&core, &options};

  // A location at offset in a line of no file.
  const Location* At(int offset) {
    auto* loc = driverbottom::New<Location>();
    loc->Offset = offset;
    return loc;
  }
  // The tokens of a verb line: the verb at offset 2, then one token per argument value.
  driverbottom::Tokens Line(const std::string& verb, const std::vector<Value>& args) {
    driverbottom::Tokens tokens{driverbottom::New<ValueToken>(Value(verb), At(2), verb)};
    // The first argument comes one place after the verb: a verb of 4 characters starts at 2 and
    // ends before 6, so the arguments get 7, 9, 11. The step of 2 does not depend on how long an
    // argument's text is.
    int offset = 3 + static_cast<int>(verb.size());
    for (const Value& arg : args) {
      tokens.push_back(driverbottom::New<ValueToken>(arg, At(offset), utils::ValueText(arg)));
      offset += 2;
    }
    return tokens;
  }
  // The same with the arguments given as expressions.
  driverbottom::Tokens LineOf(const std::string& verb, const std::vector<driverbottom::Expr*>& args) {
    // Empty values serve as placeholders, so the offsets come out as in Line.
    driverbottom::Tokens tokens = Line(verb, std::vector<Value>(args.size()));
    // Token 0 is the verb, so argument i belongs to token i + 1. A null expression leaves the
    // parser with the empty placeholder value.
    for (size_t i = 0; i < args.size(); i++) dynamic_cast<ValueToken*>(tokens[i + 1])->expr = args[i];
    return tokens;
  }
};

}  // namespace fakes
