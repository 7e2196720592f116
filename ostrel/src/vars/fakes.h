// Small fakes of the driver's services for the core module's unit tests: each records the
// calls it receives as lines of text in one shared journal, so that a test can check what was
// called and in which order.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "morvel/driverbottom/driverbottom.h"
#include "morvel/testhelpers/nullstorage.h"
#include "morvel/testhelpers/testhelpers.h"
#include "morvel/utils/format.h"
#include "ostrel/corebottom/core.h"

namespace fakes {

using driverbottom::Value;
using Journal = std::vector<std::string>;

// Gives the text of a value in journal lines: a Describable by its ShortDescription, so a Thing
// appears under its bare name, and anything else by ValueText.
inline std::string Text(const Value& value) {
  if (auto* d = value.As<driverbottom::Describable>()) return d->ShortDescription();
  return utils::ValueText(value);
}

class Ident : public driverbottom::Identifier {
 public:
  Ident(std::string id, int offset = 0) : id_(std::move(id)), loc_{nullptr, offset} {}
  std::string Id() override { return id_; }
  const driverbottom::Location* Loc() override { return &loc_; }
  std::string String() const override { return id_; }
  std::string ShortDescription() override { return id_; }
  void DumpTo(driverbottom::IndentWriter& w) override { w.IndPrintf("ident %s\n", {id_}); }

 private:
  std::string id_;
  // Loc hands out the address of this member, so a location obtained from an Ident is valid only
  // as long as the Ident is.
  driverbottom::Location loc_;
};

class Holder : public driverbottom::ResolvableHolder {
 public:
  // Only the name is passed on, so a holder's location has offset 0.
  explicit Holder(std::string name) : name_(driverbottom::New<Ident>(std::move(name))) {}
  driverbottom::Identifier* VarName() override { return name_; }
  const driverbottom::Location* Loc() override { return name_->Loc(); }
  std::string ShortDescription() override { return "holder " + name_->Id(); }
  void DumpTo(driverbottom::IndentWriter& w) override {}
  void Resolve(driverbottom::RuntimeStorage&) override {}

 private:
  Ident* name_;
};

// Records what the core module asks of the storage; values are kept per holder and mode.
class Storage : public testhelpers::NullStorage {
 public:
  explicit Storage(Journal* journal) : j(journal) {}
  // Borrowed, as in the other fakes: the journal must outlive the storage that writes to it.
  Journal* j;
  int mode = 0;
  // The key pairs holder and mode, so a value bound in mode 1 stays beside the one bound in mode
  // 2.
  std::map<std::pair<driverbottom::Holder*, int>, Value> values;
  int ids = 0;

  // Leaves only a journal line; an adopted value is not stored, and HasCoin does not see it.
  void Adopt(driverbottom::Holder*, const Value&) override { j->push_back("Adopt"); }
  // Files the value under the current mode. A second Bind of the same holder in the same mode
  // replaces the first without complaint, so a test for double binding has to look at the journal.
  void Bind(driverbottom::Holder* h, const Value& v) override {
    j->push_back("Bind " + h->VarName()->Id() + " " + Text(v));
    values[{h, mode}] = v;
  }
  int CurrentMode() override { return mode; }
  void EnableSymbol(driverbottom::Holder* h) override { j->push_back("EnableSymbol " + h->VarName()->Id()); }
  void ExportSymbolsTo(driverbottom::IndentWriter& w) override {
    j->push_back("Export mode " + std::to_string(mode));
    w.IndPrintf("export of mode %d\n", {mode});
  }
  bool HasCoin(driverbottom::Holder* h, int m) override {
    // A negative m stands for the current mode: in mode 2, HasCoin(h, -1) looks for the key (h,
    // 2), and a binding made in mode 1 does not count. An entry counts whatever its value is, even
    // an absent one.
    for (auto& [key, v] : values)
      if (key.first == h && key.second == (m < 0 ? mode : m)) return true;
    return false;
  }
  // Recorded but without effect on Bind, so a forgotten or misplaced call shows only in the
  // journal's order.
  void IgnoreDuplicate(const Value& v) override { j->push_back("IgnoreDuplicate " + Text(v)); }
  bool IsMode(int m) override { return m == mode; }
  driverbottom::ResolvableHolder* NewObjId(const driverbottom::Location*) override {
    // Identities are named *id0, *id1 and so on. PendingObjId draws on the same counter, so the
    // names depend on the order of calls to both.
    return driverbottom::New<Holder>("*id" + std::to_string(ids++));
  }
  driverbottom::ResolvableHolder* PendingObjId(const driverbottom::Location* l) override { return NewObjId(l); }
  // Tests may also assign mode directly, which has the same effect but leaves no journal line.
  void SetMode(int m) override {
    mode = m;
    j->push_back("SetMode " + std::to_string(m));
  }
  void SetStepName(const std::string& name) override { j->push_back("Step " + name); }
};

class Reporter : public errorsink::ErrorRepI {
 public:
  explicit Reporter(Journal* journal) : j(journal) {}
  Journal* j;
  // Set by the first report and not reset by this class; a test that goes on after an expected
  // error must clear it itself.
  bool errors = false;
  void At(errorsink::LineLoc*) override {}
  bool HasErrors() override { return errors; }
  void Report(int offset, const std::string& message) override { add(offset, message); }
  void ReportAtf(const errorsink::Location* at, std::string_view format, const utils::Args& args = {}) override {
    // A missing location is written as -1, which keeps it apart from a real report at offset 0.
    add(at == nullptr ? -1 : at->Offset, utils::Sprintf(format, args));
  }
  void Reportf(int offset, std::string_view format, const utils::Args& args = {}) override {
    add(offset, utils::Sprintf(format, args));
  }

 private:
  // The three report methods meet here, so each leaves a line such as "Report@7 message" and sets
  // the error flag.
  void add(int offset, const std::string& message) {
    errors = true;
    j->push_back("Report@" + std::to_string(offset) + " " + message);
  }
};

// Plays both sides, registration and recall, over the same maps, so what is registered through one
// interface can be found through the other.
class Registry : public driverbottom::RegisterI, public driverbottom::Recall {
 public:
  explicit Registry(Journal* journal) : j(journal) {}
  Journal* j;
  std::map<std::string, std::map<std::string, Value>> points;
  std::map<std::string, Value> drivers;
  void ExtensionPoint(const std::string& name) override {
    j->push_back("ExtensionPoint " + name);
    // Indexing creates an empty point when there is none and leaves the entries of an existing one
    // alone.
    points[name];
  }
  // Unlike Register, this writes no journal line; a test sees it through drivers or ObtainDriver.
  void ProvideDriver(const std::string& name, const Value& value) override { drivers[name] = value; }
  void Register(const std::string& point, const std::string& name, const Value& value) override {
    j->push_back("Register " + point + " " + name);
    points[point][name] = value;
  }
  // An unknown point or name answers a default Value instead of failing. The lookup also inserts
  // the missing entries, so points should not be compared after a Find.
  Value Find(const std::string& point, const std::string& name) override { return points[point][name]; }
  Value ObtainDriver(const std::string& name) override { return drivers[name]; }
};

class Scope : public driverbottom::Scope {
 public:
  std::map<std::string, driverbottom::Describable*> defs;
  std::string name;
  // Counts first, because indexing an unknown name would add a null definition and make a later
  // IntroduceSymbol fail.
  driverbottom::Describable* FindDefinition(const std::string& n) override { return defs.count(n) ? defs[n] : nullptr; }
  driverbottom::Error IntroduceSymbol(const std::string& n, driverbottom::Describable* d) override {
    // The first definition wins: a second one under the same name gets an error and changes
    // nothing.
    if (defs.count(n)) return driverbottom::Error::New("already defined: " + n);
    defs[n] = d;
    return {};
  }
  void MakeName(const std::string& n) override { name = n; }
  std::string Name() override { return name; }
  void Traverse(driverbottom::RepositoryTraverser&) override {}
};

class Repository : public driverbottom::Repository {
 public:
  std::vector<driverbottom::TopLevelForm*> forms;
  Scope top;
  void AddSymbolListener(driverbottom::SymbolListener*) override {}
  // There is a single scope, so each level, the current scope and the top scope are the same
  // object.
  driverbottom::Scope* AtLevel(int) override { return &top; }
  driverbottom::Scope* CurrentScope() override { return &top; }
  driverbottom::TopLevelForm* FindTop(const std::string& n) override {
    // Forms are searched in the order they were added, so of two with the same name the earlier is
    // found.
    for (auto* f : forms)
      if (f->Name() == n) return f;
    return nullptr;
  }
  driverbottom::Describable* GetDefinition(const std::string& n) override { return top.FindDefinition(n); }
  void ReadingFile(const std::string&) override {}
  // Resolves none of the forms; a test that needs a resolved form must call its Resolve itself.
  bool ResolveAll(driverbottom::CoreTools&) override { return false; }
  void TopLevel(driverbottom::TopLevelForm* f) override { forms.push_back(f); }
  driverbottom::Scope* TopScope() override { return &top; }
  void Traverse(driverbottom::RepositoryTraverser&) override {}
};

// Drops errors and answers a default Value for each name, and neither leaves a journal line. What
// a test sees from a Resolve is therefore the doing of the object under test.
class Resolver : public driverbottom::Resolver {
 public:
  void ErrorAtf(const driverbottom::Location*, std::string_view, const utils::Args& = {}) override {}
  Value Resolve(driverbottom::Scope*, driverbottom::Identifier*) override { return {}; }
};

// A dump writer that writes each operation as a line.
class Writer : public driverbottom::IndentWriter {
 public:
  // Grows with each call and is not cleared here, so a test that dumps twice sees both texts.
  std::string out;
  // Writes the brace but not the location, so expected dumps do not depend on where an object
  // stands.
  void AttrsWhere(driverbottom::Locatable*) override { out += "{\n"; }
  void EndAttrs() override { out += "}\n"; }
  void EndList() override { out += "]\n"; }
  void IndPrintf(std::string_view f, const utils::Args& a = {}) override { out += utils::Sprintf(f, a); }
  void Indent() override {}
  // Ends in a space and no newline, so that AttrsWhere completes the line: Intro("AssignTo")
  // followed by it gives "AssignTo {".
  void Intro(std::string_view f, const utils::Args& a = {}) override { out += utils::Sprintf(f, a) + " "; }
  void ListAttr(const std::string& field) override { out += field + ": [\n"; }
  // Writes only the field's name; the nested object is not dumped.
  void NestedAttr(const std::string& field, driverbottom::Describable*) override { out += field + ":\n"; }
  void TextAttr(const std::string& field, const Value& v) override { out += field + ": " + Text(v) + "\n"; }
  void UnIndent() override {}
};

// The whole set, wired into a CoreTools record and the module's Tools.
struct World {
  // Members are initialised in the order they are declared: the fakes need the journal's address,
  // core needs the four fakes, and tools needs core and options. Moving one above what it uses
  // would pass on an unset pointer. Do not copy a World either, since the copy's fakes would still
  // write to the first one's journal.
  Journal journal;
  Storage* storage = driverbottom::New<Storage>(&journal);
  Reporter* reporter = driverbottom::New<Reporter>(&journal);
  Registry* registry = driverbottom::New<Registry>(&journal);
  Repository* repo = driverbottom::New<Repository>();
  driverbottom::CoreTools* core = driverbottom::NewTools(reporter, registry, repo, storage);
  corebottom::Options* options = driverbottom::New<corebottom::Options>();
  corebottom::Tools* tools = driverbottom::New<corebottom::Tools>(core, options);

  // The journal since the last call, which is cleared.
  Journal Take() {
    Journal taken;
    // Swapping empties the journal in place, so the pointers held by the fakes stay good.
    taken.swap(journal);
    return taken;
  }
};

// A presenter that records what reaches it.
class Presenter : public corebottom::ValuePresenter {
 public:
  // The name prefixes each line, so several presenters can share a journal and still be told
  // apart.
  Presenter(Journal* journal, std::string name) : j(journal), name_(std::move(name)) {}
  Journal* j;
  void NotFound() override { j->push_back(name_ + ".NotFound"); }
  void Present(const Value& v) override { j->push_back(name_ + ".Present " + Text(v)); }
  void WantDestruction(const driverbottom::Location*) override { j->push_back(name_ + ".WantDestruction"); }

 private:
  std::string name_;
};

// A presented value: describable, so the storage's duplicate rule applies to it.
class Thing : public driverbottom::Describable {
 public:
  explicit Thing(std::string name) : name_(std::move(name)) {}
  const driverbottom::Location* Loc() override { return nullptr; }
  std::string ShortDescription() override { return name_; }
  void DumpTo(driverbottom::IndentWriter& w) override { w.IndPrintf("%s\n", {name_}); }

 private:
  std::string name_;
};

// Actions that record every call they receive as "<name>.<operation>" and present a fresh
// Thing named "<name>@<mode>" in modes 1 and 2. Each class offers one more phase contract.
class PlainAction : public virtual corebottom::Action {
 public:
  // The answer is what Resolve gives back, which lets a test steer its caller: with
  // ERROR_OCCURRED, for instance, DoAssign::Resolve returns before enabling the symbol. The
  // location has the fixed offset 7, so a report made at an action reads "Report@7".
  PlainAction(World* world, std::string name, driverbottom::BindingRequirement answer = driverbottom::MAY_BE_BOUND)
      : world(world), name(std::move(name)), answer(answer), loc_{nullptr, 7} {}
  World* world;
  std::string name;
  driverbottom::BindingRequirement answer;
  // Read by FindableAction and ShifterAction; a PlainAction or MemoryAction does not look at it.
  bool wantDestroy = false;  // asks for destruction in mode 1
  bool notFound = false;     // says NotFound instead of presenting

  const driverbottom::Location* Loc() override { return &loc_; }
  std::string ShortDescription() override { return "Probe[" + name + "]"; }
  void DumpTo(driverbottom::IndentWriter& w) override { w.IndPrintf("probe %s\n", {name}); }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override {
    record("Resolve");
    return answer;
  }

 protected:
  void record(const std::string& op) { world->journal.push_back(name + "." + op); }
  // The mode in the Thing's name comes from the storage, not from the phase being called: action
  // "a" presents "a@1" only when the mode was set to 1, and "a@0" in a World whose mode was left
  // alone. The presenter must not be null.
  void present(corebottom::ValuePresenter* p) {
    if (notFound) {
      p->NotFound();
      return;
    }
    p->Present(driverbottom::New<Thing>(name + "@" + std::to_string(world->storage->mode)));
  }

 private:
  driverbottom::Location loc_;
};

class FindableAction : public PlainAction, public virtual corebottom::Findable {
 public:
  using PlainAction::PlainAction;
  void DetermineInitialState(corebottom::ValuePresenter* p) override {
    record("DetermineInitialState");
    present(p);
    // The request follows the value, so a presenter sees Present before WantDestruction. With
    // notFound set as well, it sees NotFound and then the request.
    if (wantDestroy) p->WantDestruction(Loc());
  }
};

class BuilderAction : public FindableAction, public virtual corebottom::ModelBuilder {
 public:
  using FindableAction::FindableAction;
  // Makes no destruction request, even when wantDestroy is set.
  void DetermineDesiredState(corebottom::ValuePresenter* p) override {
    record("DetermineDesiredState");
    present(p);
  }
};

class ShifterAction : public BuilderAction, public virtual corebottom::RealityShifter {
 public:
  using BuilderAction::BuilderAction;
  // Answers from the flag without a journal line, so asking does not disturb an expected sequence.
  bool ShouldDestroy() override { return wantDestroy; }
  void TearDown() override { record("TearDown"); }
  void UpdateReality() override { record("UpdateReality"); }
};

// Built on PlainAction, so it is neither Findable nor a ModelBuilder. DoAssign therefore skips it
// when determining the initial state and reaches Create through its MemoryBuilder branch.
class MemoryAction : public PlainAction, public virtual corebottom::MemoryBuilder {
 public:
  using PlainAction::PlainAction;
  void Create(corebottom::ValuePresenter* p) override {
    record("Create");
    present(p);
  }
};

// Any of the above with an object identity of its own.
template <class Base>
class WithCoin : public Base, public virtual corebottom::CoinProvider {
 public:
  // Base is constructed before coin_, so the name is already set when the coin takes it: an action
  // "a" gets a coin named "*a". The name needs this-> because it belongs to a base that depends on
  // the template parameter.
  template <class... A>
  WithCoin(A&&... args) : Base(std::forward<A>(args)...), coin_(driverbottom::New<Holder>("*" + this->name)) {}
  corebottom::CoinId* CoinId() override { return coin_; }

 private:
  Holder* coin_;
};

// A driver whose DoStuff answers a chosen error and whose user errors go to the journal.
class Driver : public driverbottom::Driver {
 public:
  explicit Driver(World* world) : world(world) {}
  World* world;
  // Answered by DoStuff as it stands at that moment, so a test sets it beforehand; left alone, it
  // is a default Error, like those the other methods return.
  driverbottom::Error stuff;
  void AddSymbolListener(driverbottom::SymbolListener*) override {}
  driverbottom::Error DoStuff() override {
    world->journal.push_back("DoStuff");
    return stuff;
  }
  bool FindAndReadEnvs(const std::vector<std::string>&, const std::string&) override { return false; }
  driverbottom::CoreTools& ObtainCoreTools() override { return *world->core; }
  driverbottom::Error ReadScriptsFrom(const std::string&) override { return {}; }
  void Traverse(driverbottom::RepositoryTraverser&) override {}
  driverbottom::Error UseModule(const std::string&) override { return {}; }
  void UserError(const std::string& msg) override { world->journal.push_back("UserError " + msg); }
};

// A top-level target that records its phases.
class Target : public virtual driverbottom::TopLevelForm, public virtual corebottom::Target {
 public:
  // With reportInModeOne set, the target reports an error whenever its initial state is
  // determined; the storage's mode is not consulted.
  Target(World* world, std::string name, bool reportInModeOne = false)
      : world(world), name_(std::move(name)), report_(reportInModeOne) {}
  World* world;
  std::string Name() override { return name_; }
  driverbottom::Scope* Scope() override { return nullptr; }
  const driverbottom::Location* Loc() override { return nullptr; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::NO_VALUE; }
  std::string ShortDescription() override { return name_; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  std::string String() const override { return name_; }
  void DetermineInitialState() override {
    record("DetermineInitialState");
    // Comes after the phase's own line, so the journal shows the phase and then "Report@0 failed
    // in mode 1". It also leaves the reporter's error flag set for whoever checks HasErrors next.
    if (report_) world->reporter->Reportf(0, "failed in mode 1");
  }
  void DetermineDesiredState() override { record("DetermineDesiredState"); }
  void TearDown() override { record("TearDown"); }
  void UpdateReality() override { record("UpdateReality"); }

 private:
  void record(const std::string& op) { world->journal.push_back(name_ + "." + op); }
  std::string name_;
  bool report_;
};

// A test storer whose writer is one fake writer.
class Storer : public testhelpers::TestStorer {
 public:
  explicit Storer(Journal* journal) : j(journal) {}
  Journal* j;
  Writer writer;
  // The same writer serves each mode, so the output of several modes runs together in writer.out
  // and only the journal tells which mode was asked for. The Storer owns the writer, so the
  // pointer must not be used after it is gone.
  driverbottom::IndentWriter* GetWriter(int mode) override {
    j->push_back("GetWriter " + std::to_string(mode));
    return &writer;
  }
};

}  // namespace fakes
