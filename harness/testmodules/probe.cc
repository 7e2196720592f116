// Test module "probe": the verb probe, registered under "target", makes an action that offers
// exactly the phase contracts asked for and records every call the target makes into it.
//
//   probe KIND NAME [FLAG...]
//     KIND  plain (Action only), findable, builder (ModelBuilder), shifter (RealityShifter),
//           memory (MemoryBuilder)
//     FLAG  coin     the action has an object identity (CoinProvider)
//           must | novalue | error   Resolve answers MUST_BE_BOUND, NO_VALUE or ERROR_OCCURRED
//                    (MAY_BE_BOUND otherwise)
//           nofind   NotFound instead of a value in mode 1
//           late     NotFound in mode 1 only: found when asked again in mode 3
//           destroy  asks for destruction in mode 1 and answers true to ShouldDestroy
//           report1  reports an error in mode 1
#include <set>

#include "common.h"
#include "morvel/drivertop/drivertop.h"

namespace probe {

using corebottom::ValuePresenter;
using driverbottom::BindingRequirement;

// What one probe line asked for, copied into the action it makes. core and loc are plain pointers
// that nothing here frees.
struct Setup {
  driverbottom::CoreTools* core;
  const driverbottom::Location* loc;
  std::string name;
  std::set<std::string> flags;
  // A misspelt flag is accepted without complaint and has no effect, because flags are looked up
  // by name at the point of use.
  bool has(const std::string& f) const { return flags.count(f) > 0; }
};

class Probe : public virtual corebottom::Action {
 public:
  explicit Probe(Setup s) : s_(std::move(s)) {}
  const driverbottom::Location* Loc() override { return s_.loc; }
  std::string ShortDescription() override { return "Probe[" + s_.name + "]"; }
  void DumpTo(driverbottom::IndentWriter& w) override {
    w.Intro("Probe");
    w.AttrsWhere(this);
    w.TextAttr("name", s_.name);
    w.EndAttrs();
  }
  BindingRequirement Resolve(driverbottom::Resolver&) override {
    // The identity is made before the call is recorded, so that the record of Resolve already
    // carries it.
    if (s_.has("coin")) coin_ = s_.core->Storage->NewObjId(s_.loc);
    record("Resolve");
    // When several of these flags are given, the first test wins: must, then novalue, then error.
    if (s_.has("must")) return driverbottom::MUST_BE_BOUND;
    if (s_.has("novalue")) return driverbottom::NO_VALUE;
    if (s_.has("error")) return driverbottom::ERROR_OCCURRED;
    return driverbottom::MAY_BE_BOUND;
  }

 protected:
  // coin_ is null without the coin flag, and also before Resolve has run.
  void record(const std::string& op) { testmodules::Record(*s_.core, "probe", op, s_.name, coin_); }
  // The value handed over names the operation and the storage mode at that moment, so its consumer
  // can tell which call produced it.
  void present(ValuePresenter* p, const std::string& op) {
    p->Present(
        driverbottom::New<testmodules::Recorded>(s_.loc, "probe", s_.name, op, s_.core->Storage->CurrentMode(), ""));
  }
  // Records the call before anything else, so it shows up even where the answer is NotFound.
  void initial(ValuePresenter* p) {
    record("DetermineInitialState");
    if (s_.has("report1")) s_.core->Reporter->ReportAtf(s_.loc, "probe %s reports an error in mode 1", {s_.name});
    // nofind gives NotFound whatever the mode, while late depends on the current mode: NotFound in
    // DETERMINE_INITIAL_MODE, a value in another.
    if (s_.has("nofind") || (s_.has("late") && s_.core->Storage->CurrentMode() == corebottom::DETERMINE_INITIAL_MODE)) {
      p->NotFound();
    } else {
      present(p, "DetermineInitialState");
    }
    // Comes on top of the answer above, so "nofind destroy" gives both NotFound and a wish for
    // destruction.
    if (s_.has("destroy")) p->WantDestruction(s_.loc);
  }
  Setup s_;
  driverbottom::ResolvableHolder* coin_ = nullptr;
};

class Findable : public Probe, public virtual corebottom::Findable {
 public:
  using Probe::Probe;
  void DetermineInitialState(ValuePresenter* p) override { initial(p); }
};

class Builder : public Findable, public virtual corebottom::ModelBuilder {
 public:
  using Findable::Findable;
  void DetermineDesiredState(ValuePresenter* p) override {
    record("DetermineDesiredState");
    present(p, "DetermineDesiredState");
  }
};

// Adds the calls that would change the world, but they just leave a record. ShouldDestroy leaves
// none and repeats the wish that initial expressed.
class Shifter : public Builder, public virtual corebottom::RealityShifter {
 public:
  using Builder::Builder;
  bool ShouldDestroy() override { return s_.has("destroy"); }
  void UpdateReality() override { record("UpdateReality"); }
  void TearDown() override { record("TearDown"); }
};

// Derives from Probe rather than Findable, so initial is not reached and nofind, late, destroy and
// report1 have no effect here.
class Memory : public Probe, public virtual corebottom::MemoryBuilder {
 public:
  using Probe::Probe;
  void Create(ValuePresenter* p) override {
    record("Create");
    present(p, "Create");
  }
};

// The contract is added by type: without the coin flag a cast to CoinProvider fails, rather than
// succeeding and giving a null identity.
template <class Base>
class WithCoin : public Base, public virtual corebottom::CoinProvider {
 public:
  using Base::Base;
  // coin_ lives in a base that depends on the template parameter, so it is not found without
  // "this->".
  corebottom::CoinId* CoinId() override { return this->coin_; }
};

template <class Base>
driverbottom::Object* Make(const Setup& s) {
  if (s.has("coin")) return driverbottom::New<WithCoin<Base>>(s);
  return driverbottom::New<Base>(s);
}

class ProbeVerb : public driverbottom::VerbCommand {
 public:
  explicit ProbeVerb(driverbottom::CoreTools* core) : core_(core) {}
  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope*,
                                    const driverbottom::Tokens& tokens) override {
    // The verb itself is the first word. "probe shifter a coin destroy" gives kind "shifter" at 1,
    // name "a" at 2 and the flags coin and destroy from 3 on.
    std::vector<std::string> words;
    for (auto* t : tokens) {
      auto* id = dynamic_cast<driverbottom::Identifier*>(t);
      if (id == nullptr) return refuse();
      words.push_back(id->Id());
    }
    // Must come before the next line, which reads tokens[0] and words[2] and starts the flags at
    // begin() + 3.
    if (words.size() < 3) return refuse();
    Setup s{core_, tokens[0]->Loc(), words[2], std::set<std::string>(words.begin() + 3, words.end())};
    // Stays null when the kind matches none of the names below, which is how an unknown kind is
    // noticed.
    driverbottom::Object* action = nullptr;
    if (words[1] == "plain") action = Make<Probe>(s);
    if (words[1] == "findable") action = Make<Findable>(s);
    if (words[1] == "builder") action = Make<Builder>(s);
    if (words[1] == "shifter") action = Make<Shifter>(s);
    if (words[1] == "memory") action = Make<Memory>(s);
    if (action == nullptr) return refuse();
    // A failed attach is reported, but the line still gets the interpreter of a well-formed one.
    if (auto error = parent->Attach(action)) core_->Reporter->Reportf(0, "%v", {error});
    return drivertop::NewDisallowInnerScope(*core_);
  }

 private:
  // Reports the usage and still returns an interpreter, so the refusal paths in Handle end the
  // same way.
  driverbottom::Interpreter* refuse() {
    core_->Reporter->Reportf(0, "probe: <plain|findable|builder|shifter|memory> <name> [flag...]");
    return drivertop::NewIgnoreInnerScope();
  }
  driverbottom::CoreTools* core_;
};

}  // namespace probe

// C linkage keeps the symbol's name unmangled. The verb keeps the address of the driver's core
// tools, so these must outlive it.
extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  auto& core = driver->ObtainCoreTools();
  core.Register->Register("target", "probe", driverbottom::New<probe::ProbeVerb>(&core));
  *result = {};
}
