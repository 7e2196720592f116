// Small stand-ins for the driver's services, for the unit tests of the core module's verbs:
// tokens, a recording reporter, a storage that binds per mode, a resolver over a table, a
// registry that provides a step logger, and a parser that turns each token into an expression.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "morvel/driverbottom/driverbottom.h"
#include "morvel/testhelpers/nullstorage.h"
#include "morvel/utils/convert.h"
#include "morvel/utils/format.h"
#include "ostrel/corebottom/core.h"

namespace basictest {

using driverbottom::Value;

// Makes a location in one file object, created on the first call and shared by later ones. The
// text form is file, line and offset: At(2) reads t.mrvl:1.2.
inline errorsink::Location* At(int offset, int line = 1) {
  static errorsink::FileLoc* file = errorsink::InFile("t.mrvl");
  errorsink::LineLoc* l = file->AtLine(line, 1, "line");
  return l->MakeLocation(offset);
}

// Token is a virtual base, so a class that also reaches Token through another virtual path holds a
// single Token.
class Tok : public virtual driverbottom::Token {
 public:
  explicit Tok(const errorsink::Location* loc) : loc(loc) {}
  const errorsink::Location* Loc() override { return loc; }
  std::string String() const override { return loc->String(); }
  const errorsink::Location* loc;
};

class Ident : public Tok, public driverbottom::Identifier {
 public:
  Ident(const errorsink::Location* loc, std::string id) : Tok(loc), id(std::move(id)) {}
  std::string Id() override { return id; }
  // The location comes before the id here, as in "t.mrvl:1.2 show", while Id and ShortDescription
  // give the bare id.
  std::string String() const override { return loc->String() + " " + id; }
  std::string ShortDescription() override { return id; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("Identifier");
    w.AttrsWhere(this);
    w.IndPrintf("\"%s\"\n", {id});
    w.EndAttrs();
  }
  std::string id;
};

// A literal expression token: a string or a number.
class Lit : public Tok, public virtual driverbottom::Expr {
 public:
  Lit(const errorsink::Location* loc, Value v) : Tok(loc), v(std::move(v)) {}
  // Only counts the call, so a test can check that an action resolved its expressions; a literal
  // needs nothing from the resolver.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override {
    resolved++;
    return driverbottom::MAY_BE_BOUND;
  }
  // The storage is ignored, so the value is the same in every mode.
  Value Eval(driverbottom::RuntimeStorage&) override { return v; }
  // Gives the value's text in place of the location text that Tok gives.
  std::string String() const override { return utils::ValueText(v); }
  std::string ShortDescription() override { return "Lit[" + utils::ValueText(v) + "]"; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("Lit");
    w.AttrsWhere(this);
    w.IndPrintf("%v\n", {v});
    w.EndAttrs();
  }
  Value v;
  int resolved = 0;
};

class Str : public Lit, public driverbottom::StringI {
 public:
  // The base is initialised before the member, so it takes its value from the parameter first, and
  // only then is the parameter moved into text.
  Str(const errorsink::Location* loc, std::string text) : Lit(loc, text), text(std::move(text)) {}
  std::string Text() override { return text; }
  std::string text;
};

class Num : public Lit, public driverbottom::Number {
 public:
  Num(const errorsink::Location* loc, double f) : Lit(loc, f) {}
  // Read back from the literal's value, so F64 and Eval agree.
  double F64() override { return v.Number(); }
};

// Has no Expr base, unlike Lit, so FakeParser refuses a line that holds one. Tests use this to get
// a parse failure.
class Adv : public Tok, public driverbottom::Adverb {
 public:
  Adv(const errorsink::Location* loc, std::string name) : Tok(loc), name(std::move(name)) {}
  std::string Name() override { return name; }
  std::string name;
};

struct Report {
  int offset;  // -1 for reports at a location
  // null for reports at an offset
  const errorsink::Location* loc;
  std::string message;
};

// Keeps reports in order of arrival instead of printing them. Messages are formatted when they
// arrive, so tests compare finished text.
class FakeReporter : public errorsink::ErrorRepI {
 public:
  // The current line is not remembered, so a report by offset carries the offset alone.
  void At(errorsink::LineLoc*) override {}
  // The earlier flag lets a test begin with an error already present without adding an entry to
  // reports, whose contents are compared exactly.
  bool HasErrors() override { return !reports.empty() || earlier; }
  void Report(int offset, const std::string& message) override { reports.push_back({offset, nullptr, message}); }
  void ReportAtf(const errorsink::Location* loc, std::string_view f, const utils::Args& args) override {
    reports.push_back({-1, loc, utils::Sprintf(f, args)});
  }
  void Reportf(int offset, std::string_view f, const utils::Args& args) override {
    reports.push_back({offset, nullptr, utils::Sprintf(f, args)});
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : reports) out.push_back(r.message);
    return out;
  }
  // The namespace is spelled out because, inside this class, Report names the member function.
  std::vector<basictest::Report> reports;
  bool earlier = false;  // an error reported before the code under test ran
};

class ObjId : public driverbottom::ResolvableHolder {
 public:
  ObjId(const errorsink::Location* loc, int n) : loc(loc), n(n) {}
  void Resolve(driverbottom::RuntimeStorage&) override {}
  // Builds a new identifier on each call, so compare ids and not pointers. The object numbered 0
  // is named *s-0.
  driverbottom::Identifier* VarName() override { return driverbottom::New<Ident>(loc, "*s-" + std::to_string(n)); }
  const errorsink::Location* Loc() override { return loc; }
  std::string ShortDescription() override { return "ObjId"; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  const errorsink::Location* loc;
  int n;
};

// Keeps the values bound per holder and mode; evaluates expressions directly.
class FakeStorage : public testhelpers::NullStorage {
 public:
  // The key joins the holder with the current mode, so binding in one mode leaves the values of
  // other modes alone. A second bind in the same mode replaces the value, while binds records both
  // calls.
  void Bind(driverbottom::Holder* h, const Value& v) override {
    bound[{h, mode}] = v;
    binds.push_back(h);
  }
  int CurrentMode() override { return mode; }
  Value Eval(driverbottom::Expr* e) override { return e->Eval(*this); }
  // An absent value gives null and false. A value that is already a Stringer is passed on as it
  // is, and anything else is wrapped with its text, so the number 2.5 yields "2.5".
  std::pair<driverbottom::Stringer*, bool> EvalAsStringer(driverbottom::Expr* e) override {
    Value v = e->Eval(*this);
    if (v.IsAbsent()) return {nullptr, false};
    if (auto* s = v.As<driverbottom::Stringer>()) return {s, true};
    return {driverbottom::New<utils::StringerString>(utils::ValueText(v)), true};
  }
  // Sees the current mode only: for a value bound in mode 1, Get in mode 3 is absent while
  // GetCoin(h, 1) still finds it.
  Value Get(driverbottom::Holder* h) override { return GetCoin(h, mode); }
  Value GetCoin(driverbottom::Holder* h, int m) override {
    // Uses find and not the index operator, which would add an empty entry and make HasCoin true
    // after a mere lookup.
    auto it = bound.find({h, m});
    return it == bound.end() ? Value() : it->second;
  }
  // Counts entries, so a holder bound to an absent value is told apart from one that was never
  // bound; GetCoin answers both alike.
  bool HasCoin(driverbottom::Holder* h, int m) override { return bound.count({h, m}) > 0; }
  void IgnoreDuplicate(const Value&) override { ignored++; }
  bool IsMode(int m) override { return m == mode; }
  driverbottom::ResolvableHolder* NewObjId(const errorsink::Location* loc) override {
    // The number is the size of the list before the push, so identities are numbered from 0 in
    // order of request.
    auto* id = driverbottom::New<ObjId>(loc, static_cast<int>(ids.size()));
    ids.push_back(id);
    return id;
  }
  // Pending identities share the list and the numbering of NewObjId.
  driverbottom::ResolvableHolder* PendingObjId(const errorsink::Location* loc) override { return NewObjId(loc); }
  void SetMode(int m) override { mode = m; }

  int mode = 0;
  std::map<std::pair<driverbottom::Holder*, int>, Value> bound;
  // Holders in the order they were bound, repeats included; the map is sorted by pointer and mode
  // and keeps no such order.
  std::vector<driverbottom::Holder*> binds;
  std::vector<ObjId*> ids;
  int ignored = 0;
};

class FakeResolver : public driverbottom::Resolver {
 public:
  // The location is dropped, so tests can check the text of an error but not its place.
  void ErrorAtf(const errorsink::Location*, std::string_view f, const utils::Args& args) override {
    errors.push_back(utils::Sprintf(f, args));
  }
  // The scope is ignored and the id alone decides. A miss records an error and returns an absent
  // value, so a caller that gets one need not report again.
  Value Resolve(driverbottom::Scope*, driverbottom::Identifier* name) override {
    auto it = table.find(name->Id());
    if (it == table.end()) {
      errors.push_back("could not resolve symbol " + name->Id());
      return {};
    }
    return it->second;
  }
  std::map<std::string, Value> table;
  std::vector<std::string> errors;
};

// Plays both the registry and the lookup side: what ProvideDriver stores, ObtainDriver finds, and
// a later driver of the same name replaces the earlier one. Find finds nothing, and registered
// entries are dropped.
class FakeRecall : public driverbottom::Recall, public driverbottom::RegisterI {
 public:
  Value Find(const std::string&, const std::string&) override { return {}; }
  Value ObtainDriver(const std::string& name) override {
    auto it = drivers.find(name);
    return it == drivers.end() ? Value() : it->second;
  }
  void ExtensionPoint(const std::string&) override {}
  void ProvideDriver(const std::string& name, const Value& v) override { drivers[name] = v; }
  void Register(const std::string&, const std::string&, const Value&) override {}
  std::map<std::string, Value> drivers;
};

// Parses each token that is an expression into itself; fails on any other token.
class FakeParser : public driverbottom::ExprParser {
 public:
  // Succeeds for exactly one expression; none, several or a refused token all give the default
  // result.
  driverbottom::ParseResult Parse(driverbottom::Scope* scope, const driverbottom::Tokens& tokens) override {
    auto many = ParseMultiple(scope, tokens);
    if (!many.ok || many.exprs.size() != 1) return {};
    return {many.exprs[0], true};
  }
  // All or nothing: one token that is not an expression discards those already gathered. It writes
  // no report itself, and an empty list succeeds with no expressions.
  driverbottom::ParseMultipleResult ParseMultiple(driverbottom::Scope*, const driverbottom::Tokens& tokens) override {
    driverbottom::ParseMultipleResult r;
    for (auto* t : tokens) {
      auto* e = dynamic_cast<driverbottom::Expr*>(t);
      if (e == nullptr) return {};
      r.exprs.push_back(e);
    }
    r.ok = true;
    return r;
  }
};

// A presenter that writes down what it is told.
class RecordingPresenter : public corebottom::ValuePresenter {
 public:
  // The calls list keeps the order across all three methods; the n-th "Present" in it belongs to
  // the n-th entry of values.
  void NotFound() override { calls.push_back("NotFound"); }
  void Present(const Value& v) override {
    calls.push_back("Present");
    values.push_back(v);
  }
  void WantDestruction(const errorsink::Location* at) override {
    // A null location is written as "-", so a test can tell it from a real one.
    calls.push_back("WantDestruction " + (at == nullptr ? std::string("-") : at->String()));
  }
  std::vector<std::string> calls;
  std::vector<Value> values;
};

// Attaches everything it is given.
class Collect : public driverbottom::AttachResult {
 public:
  // Keeps the pointer and returns an empty error, so attaching succeeds even for duplicates.
  driverbottom::Error Attach(driverbottom::Object* item) override {
    items.push_back(item);
    return {};
  }
  // Hands the action back unwrapped and drops the holder and the name, so a test gets the action
  // itself.
  driverbottom::Object* MakeAssign(driverbottom::Holder*, driverbottom::Identifier*, driverbottom::Object* a) override {
    return a;
  }
  std::vector<driverbottom::Object*> items;
};

// The services wired together as the core module sees them.
struct World {
  // The core and the tools hold addresses of this object's members, so a World has to stay in
  // place: a copy's pointers would still lead to the first one's services. One recall object fills
  // both the Register and the Recall slot.
  World() {
    core.Reporter = &reporter;
    core.Register = &recall;
    core.Recall = &recall;
    core.Storage = &storage;
    core.Parser = &parser;
    tools = driverbottom::New<corebottom::Tools>(&core, &options);
  }
  FakeReporter reporter;
  FakeRecall recall;
  FakeStorage storage;
  FakeParser parser;
  // Not wired into the core; a test passes it to Resolve itself.
  FakeResolver resolver;
  corebottom::Options options;
  driverbottom::CoreTools core;
  corebottom::Tools* tools;
};

}  // namespace basictest
