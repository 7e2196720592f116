// The contracts every part of the driver and every module is written against.
//
// Each contract is an abstract class whose pure virtual operations are listed in the fixed
// order of the contract. A contract that contains another's operations derives from it
// virtually, so one record implementing several contracts has one implementation of each
// shared operation. "Does this value implement C?" is dynamic_cast<C*>.
//
// Conventions: services (storage, resolver, writer) are passed by reference; model objects by
// pointer, where null means absent. Operations that format take a format and utils::Args.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "morvel/driverbottom/error.h"
#include "morvel/driverbottom/object.h"
#include "morvel/driverbottom/value.h"
#include "morvel/errorsink/location.h"
#include "morvel/utils/format.h"
#include "morvel/utils/writer.h"

namespace driverbottom {

using SymbolName = std::string;
using SymbolType = std::string;
using Fixity = std::string;  // "prefix", "infix" or "postfix"
using Location = errorsink::Location;
using utils::Args;

enum BindingRequirement : int {
  MUST_BE_BOUND = 0,
  MAY_BE_BOUND = 1,
  NO_VALUE = 2,
  ERROR_OCCURRED = 3,
};

// receiver.Merge(other): ERROR_OCCURRED if either is, otherwise other.
BindingRequirement Merge(BindingRequirement receiver, BindingRequirement other);

constexpr int CURRENT_MODE = -1;

class CoreTools;
class IndentWriter;
class Resolver;
class RuntimeStorage;
class Scope;
class Interpreter;
class Driver;

// ---- Locations and descriptions -------------------------------------------------------------

class Locatable : public virtual Object {
 public:
  virtual const Location* Loc() = 0;
};

class Describable : public virtual Locatable {
 public:
  virtual void DumpTo(IndentWriter& writer) = 0;
  virtual std::string ShortDescription() = 0;
};

class RepositoryTraverser : public virtual Object {
 public:
  virtual void Visit(const SymbolName& name, Describable* definition) = 0;
};

// ---- Tokens ---------------------------------------------------------------------------------

class Token : public virtual Locatable, public virtual Stringer {};
using Tokens = std::vector<Token*>;

class Adverb : public virtual Token {
 public:
  virtual std::string Name() = 0;
};

class Operator : public virtual Token {
 public:
  virtual bool Is(std::string_view text) = 0;
  virtual std::string Op() = 0;
};

class Punc : public virtual Token {
 public:
  virtual bool Is(char c) = 0;
  virtual char Which() = 0;
};

class Identifier : public virtual Token, public virtual Describable {
 public:
  virtual std::string Id() = 0;
};

// ---- Expressions ----------------------------------------------------------------------------

class Resolvable : public virtual Object {
 public:
  virtual BindingRequirement Resolve(Resolver& resolver) = 0;
};

class Expr : public virtual Describable, public virtual Resolvable, public virtual Stringer {
 public:
  // The expression's value in the storage's current mode and step.
  virtual driverbottom::Value Eval(RuntimeStorage& storage) = 0;
};
using Exprs = std::vector<Expr*>;

class Number : public virtual Expr {
 public:
  virtual double F64() = 0;
};

// A string expression (the String contract; the I suffix because a C++ class cannot have a
// member named like itself, and every expression has String()).
class StringI : public virtual Expr {
 public:
  virtual std::string Text() = 0;
};

class Holder;

class Var : public virtual Expr {
 public:
  virtual Holder* Binding() = 0;
  virtual Identifier* Named() = 0;
};

class List : public virtual Expr {
 public:
  virtual bool IsEmpty() = 0;
  virtual int Length() = 0;
  virtual Exprs Members() = 0;
};

class MapEntry : public virtual Describable {
 public:
  virtual Identifier* Key() = 0;
  virtual Expr* Value() = 0;
};

class Map : public virtual Expr {
 public:
  virtual bool IsEmpty() = 0;
  virtual std::vector<MapEntry*> Members() = 0;
  virtual int Size() = 0;
};

class AsNumber : public virtual Object {
 public:
  virtual double F64() = 0;
};

// ---- Variables ------------------------------------------------------------------------------

// A variable slot: the storage keeps values by holder object.
class Holder : public virtual Describable {
 public:
  virtual Identifier* VarName() = 0;
};

class ResolvableHolder : public virtual Holder {
 public:
  // Completes an object identity that was created pending.
  virtual void Resolve(RuntimeStorage& storage) = 0;
};

// ---- Functions and methods ------------------------------------------------------------------

class Function : public virtual Object {
 public:
  virtual bool Associativity() = 0;
  virtual driverbottom::Fixity Fixity() = 0;
  virtual int Precedence() = 0;
  // Builds the node from the function's token and the operands before and after it; answers
  // null when it reported an error itself.
  virtual Expr* ReduceExpr(Token* me, const Exprs& before, const Exprs& after) = 0;
};

class Method : public virtual Object {
 public:
  virtual driverbottom::Value Invoke(RuntimeStorage& storage, Expr* on, const Exprs& args) = 0;
};

class HasMethods : public virtual Object {
 public:
  virtual Method* ObtainMethod(const std::string& name) = 0;
};

struct ParseResult {
  Expr* expr = nullptr;
  bool ok = false;
};
struct ParseMultipleResult {
  Exprs exprs;
  bool ok = false;
};

class ExprParser : public virtual Object {
 public:
  virtual ParseResult Parse(Scope* scope, const Tokens& tokens) = 0;
  virtual ParseMultipleResult ParseMultiple(Scope* scope, const Tokens& tokens) = 0;
};

// ---- Reading scripts ------------------------------------------------------------------------

class ProvideLine : public virtual Object {
 public:
  virtual void BeginFile(const std::string& name) = 0;
  virtual void EndFile() = 0;
  virtual void HaveLine(int number, const std::string& text) = 0;
};

class Interpreter : public virtual Object {
 public:
  virtual void Completed() = 0;
  // Handles one line; answers the interpreter for the lines nested under it, never null.
  virtual Interpreter* HaveTokens(Scope* scope, const Tokens& tokens) = 0;
};

class AttachResult : public virtual Object {
 public:
  virtual Error Attach(Object* item) = 0;
  virtual Object* MakeAssign(Holder* holder, Identifier* name, Object* action) = 0;
};

class VerbCommand : public virtual Object {
 public:
  virtual Interpreter* Handle(AttachResult* parent, Scope* scope, const Tokens& tokens) = 0;
};

class AttacherCreator : public virtual Object {
 public:
  virtual AttachResult* Create(Scope* scope) = 0;
};

class PropertyParent : public virtual Object {
 public:
  virtual Interpreter* AddAdverb(Adverb* adverb, const Tokens& tokens) = 0;
  virtual void AddProperty(Identifier* name, Expr* value) = 0;
  virtual void Completed() = 0;
};

class ValueParent : public virtual Object {
 public:
  virtual void Add(Expr* value) = 0;
  virtual void Completed() = 0;
};

// A property interpreter creator, registered under "prop-interpreter" by name: a function,
// wrapped in a small object so that it can be registered like any other value.
class CreateInterpreter : public virtual Object {
 public:
  using Fn = Interpreter* (*)(CoreTools& tools, Scope* scope, PropertyParent* parent, Identifier* prop,
                              const Tokens& tokens);
  virtual Interpreter* Create(CoreTools& tools, Scope* scope, PropertyParent* parent, Identifier* prop,
                              const Tokens& tokens) = 0;
};
CreateInterpreter* NewCreateInterpreter(CreateInterpreter::Fn fn);

// ---- Repository -----------------------------------------------------------------------------

class Scope : public virtual Object {
 public:
  virtual Describable* FindDefinition(const SymbolName& name) = 0;
  virtual Error IntroduceSymbol(const SymbolName& name, Describable* definition) = 0;
  virtual void MakeName(const SymbolName& name) = 0;
  virtual SymbolName Name() = 0;
  virtual void Traverse(RepositoryTraverser& traverser) = 0;
};

class HasScope : public virtual Object {
 public:
  virtual driverbottom::Scope* Scope() = 0;
};

class TopLevelForm : public virtual Describable, public virtual Resolvable, public virtual HasScope {
 public:
  virtual SymbolName Name() = 0;
};

class SymbolListener : public virtual Object {
 public:
  virtual void ReadingFile(const std::string& name) = 0;
  virtual void Symbol(driverbottom::Scope* scope, const SymbolName& name, Describable* definition) = 0;
};

class Repository : public virtual Object {
 public:
  virtual void AddSymbolListener(SymbolListener* listener) = 0;
  virtual driverbottom::Scope* AtLevel(int level) = 0;
  virtual driverbottom::Scope* CurrentScope() = 0;
  virtual TopLevelForm* FindTop(const SymbolName& name) = 0;
  virtual Describable* GetDefinition(const SymbolName& name) = 0;
  virtual void ReadingFile(const std::string& name) = 0;
  // True if any top-level form failed to resolve.
  virtual bool ResolveAll(CoreTools& tools) = 0;
  virtual void TopLevel(TopLevelForm* form) = 0;
  virtual driverbottom::Scope* TopScope() = 0;
  virtual void Traverse(RepositoryTraverser& traverser) = 0;
};

class Resolver : public virtual Object {
 public:
  virtual void ErrorAtf(const Location* location, std::string_view format, const Args& args = {}) = 0;
  // The definition the name stands for (any value), or absent after reporting.
  virtual driverbottom::Value Resolve(driverbottom::Scope* scope, Identifier* name) = 0;
};

// ---- Registry -------------------------------------------------------------------------------

// The write side of the registry (the Register contract; the I suffix because its operation is
// called Register too).
class RegisterI : public virtual Object {
 public:
  virtual void ExtensionPoint(const std::string& name) = 0;
  virtual void ProvideDriver(const std::string& name, const driverbottom::Value& value) = 0;
  virtual void Register(const std::string& point, const std::string& name, const driverbottom::Value& value) = 0;
};

class Recall : public virtual Object {
 public:
  virtual driverbottom::Value Find(const std::string& point, const std::string& name) = 0;
  virtual driverbottom::Value ObtainDriver(const std::string& name) = 0;
};

// A provided driver object that needs the storage (the InitMe contract; the I suffix because its
// operation is called InitMe too).
class InitMeI : public virtual Object {
 public:
  virtual driverbottom::Value InitMe(RuntimeStorage& storage) = 0;
};

// ---- Runtime storage ------------------------------------------------------------------------

class RuntimeStorage : public virtual Object {
 public:
  virtual void Adopt(Holder* holder, const driverbottom::Value& found) = 0;
  virtual void Bind(Holder* holder, const driverbottom::Value& value) = 0;
  virtual int CurrentMode() = 0;
  virtual void DumpTo(utils::Writer& writer) = 0;
  virtual void EnableSymbol(Holder* holder) = 0;
  virtual void Errorf(const Location* location, std::string_view format, const Args& args = {}) = 0;
  virtual driverbottom::Value Eval(Expr* expr) = 0;
  virtual AsNumber* EvalAsNumber(Expr* expr) = 0;
  virtual std::pair<Stringer*, bool> EvalAsStringer(Expr* expr) = 0;
  virtual void ExportSymbolsTo(IndentWriter& writer) = 0;
  virtual driverbottom::Value Get(Holder* holder) = 0;
  virtual driverbottom::Value GetCoin(Holder* coin, int mode) = 0;
  virtual driverbottom::Value GetCoinFrom(Holder* coin, const std::vector<int>& modes) = 0;
  virtual bool HasCoin(Holder* coin, int mode) = 0;
  virtual void IgnoreDuplicate(const driverbottom::Value& value) = 0;
  virtual bool IsMode(int mode) = 0;
  virtual ResolvableHolder* NewObjId(const Location* location) = 0;
  virtual ResolvableHolder* PendingObjId(const Location* location) = 0;
  virtual void SetMode(int mode) = 0;
  virtual void SetStepName(const std::string& name) = 0;
  // Sets the current step named "%s-%d" of prefix and index, exactly as SetStepName with that
  // name would: the way a target names the steps of its actions. The storage of the driver
  // finds such a step without building its name; any other storage may keep this one.
  virtual void SetIndexedStepName(const std::string& prefix, int64_t index) {
    SetStepName(utils::Sprintf("%s-%d", {prefix, index}));
  }
};

// ---- The driver and the main activity -------------------------------------------------------

class Driver : public virtual Object {
 public:
  virtual void AddSymbolListener(SymbolListener* listener) = 0;
  virtual Error DoStuff() = 0;
  virtual bool FindAndReadEnvs(const std::vector<std::string>& dirs, const std::string& file) = 0;
  virtual CoreTools& ObtainCoreTools() = 0;
  virtual Error ReadScriptsFrom(const std::string& dir) = 0;
  virtual void Traverse(RepositoryTraverser& traverser) = 0;
  virtual Error UseModule(const std::string& path) = 0;
  virtual void UserError(const std::string& msg) = 0;
};

class MainHandler : public virtual Object {
 public:
  virtual void RunWithArgs(Driver& driver, const std::vector<std::string>& args) = 0;
};

// ---- Output ---------------------------------------------------------------------------------

class IndentWriter : public virtual Object {
 public:
  virtual void AttrsWhere(Locatable* at) = 0;
  virtual void EndAttrs() = 0;
  virtual void EndList() = 0;
  virtual void IndPrintf(std::string_view format, const Args& args = {}) = 0;
  virtual void Indent() = 0;
  virtual void Intro(std::string_view format, const Args& args = {}) = 0;
  virtual void ListAttr(const std::string& field) = 0;
  virtual void NestedAttr(const std::string& field, Describable* object) = 0;
  virtual void TextAttr(const std::string& field, const driverbottom::Value& value) = 0;
  virtual void UnIndent() = 0;
};

// ---- Hooks for a test harness ---------------------------------------------------------------

class ErrorHandler : public virtual Object {
 public:
  virtual void Close() = 0;
  virtual void Fail() = 0;
  virtual std::pair<size_t, Error> Write(std::string_view bytes) = 0;
  virtual void WriteMsg(const std::string& text) = 0;
  virtual void Writef(std::string_view format, const Args& args = {}) = 0;
};

class TestRunner : public virtual Object {
 public:
  virtual ErrorHandler* ErrorHandlerFor(const std::string& name) = 0;
};

}  // namespace driverbottom
