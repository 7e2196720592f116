// Test module "blank": resource kinds registered under "blank".
//   Recorder  a Blank whose Ensurable and FindCoin record every call and present fresh records
//   Nothing   a Blank that never finds anything (NotFound in mode 1)
//   Memory    a MemoryCoin whose creator presents a record of its evaluated properties
#include "common.h"

namespace {

using corebottom::CoinId;
using corebottom::Properties;
using corebottom::Tools;
using corebottom::ValuePresenter;
using testmodules::Recorded;

struct Instance {
  Tools* tools;
  const driverbottom::Location* loc;
  CoinId* coin;
  std::string kind, name;
  Properties props;
  bool findsNothing;

  driverbottom::CoreTools& core() { return *tools->Core; }
  void record(const std::string& op, const std::string& details = "") {
    testmodules::Record(core(), kind, op, name, coin, details);
  }
  void present(ValuePresenter* p, const std::string& op, bool evaluate) {
    p->Present(driverbottom::New<Recorded>(loc, kind, name, op, core().Storage->CurrentMode(),
                                           testmodules::Props(core(), props, evaluate)));
  }
  // Mode 1 of an ensured or found instance: what it finds, or nothing for a kind that finds nothing.
  void determineInitialState(ValuePresenter* p) {
    record("DetermineInitialState");
    if (findsNothing) {
      p->NotFound();
    } else {
      present(p, "DetermineInitialState", false);
    }
  }
  void dump(driverbottom::IndentWriter& w, const std::string& intro, driverbottom::Locatable* self) {
    w.Intro("%s", {intro});
    w.AttrsWhere(self);
    w.TextAttr("kind", kind);
    w.TextAttr("name", name);
    w.EndAttrs();
  }
};

class Ensured : public corebottom::Ensurable {
 public:
  explicit Ensured(Instance in) : in_(std::move(in)) {}
  corebottom::CoinId* CoinId() override {
    in_.record("CoinId");
    return in_.coin;
  }
  void DetermineInitialState(ValuePresenter* p) override { in_.determineInitialState(p); }
  void DetermineDesiredState(ValuePresenter* p) override {
    in_.record("DetermineDesiredState");
    in_.present(p, "DetermineDesiredState", true);
  }
  // What the kind reads back from its identity: the values of modes 1 and 2.
  void UpdateReality() override { in_.record("UpdateReality", readBack()); }
  void TearDown() override { in_.record("TearDown", readBack()); }
  const driverbottom::Location* Loc() override { return in_.loc; }
  std::string ShortDescription() override { return "Ensured[" + in_.kind + " " + in_.name + "]"; }
  void DumpTo(driverbottom::IndentWriter& w) override { in_.dump(w, "Ensured", this); }

 private:
  std::string readBack() {
    auto* storage = in_.core().Storage;
    return "initial=" + testmodules::Show(storage->GetCoin(in_.coin, corebottom::DETERMINE_INITIAL_MODE)) +
           " desired=" + testmodules::Show(storage->GetCoin(in_.coin, corebottom::DETERMINE_DESIRED_MODE));
  }
  Instance in_;
};

class Found : public corebottom::FindCoin {
 public:
  explicit Found(Instance in) : in_(std::move(in)) {}
  corebottom::CoinId* CoinId() override {
    in_.record("CoinId");
    return in_.coin;
  }
  void DetermineInitialState(ValuePresenter* p) override { in_.determineInitialState(p); }
  const driverbottom::Location* Loc() override { return in_.loc; }
  std::string ShortDescription() override { return "Found[" + in_.kind + " " + in_.name + "]"; }
  void DumpTo(driverbottom::IndentWriter& w) override { in_.dump(w, "Found", this); }

 private:
  Instance in_;
};

class Kind : public corebottom::Blank {
 public:
  Kind(std::string name, bool findsNothing) : name_(std::move(name)), findsNothing_(findsNothing) {}
  corebottom::FindCoin* Find(Tools* tools, const driverbottom::Location* loc, CoinId* coin, const std::string& name,
                             const Properties& props) override {
    Instance in{tools, loc, coin, name_, name, props, findsNothing_};
    in.record("Find", testmodules::Props(*tools->Core, props, false));
    return driverbottom::New<Found>(in);
  }
  corebottom::Ensurable* Mint(Tools* tools, const driverbottom::Location* loc, CoinId* coin, const std::string& name,
                              const Properties& props, corebottom::TearDown* teardown) override {
    Instance in{tools, loc, coin, name_, name, props, findsNothing_};
    std::string details = "teardown=" + (teardown == nullptr ? std::string("<none>") : teardown->Mode());
    std::string shown = testmodules::Props(*tools->Core, props, false);
    in.record("Mint", shown.empty() ? details : details + " " + shown);
    return driverbottom::New<Ensured>(in);
  }
  std::string ShortDescription() override { return "Blank[" + name_ + "]"; }

 private:
  std::string name_;
  bool findsNothing_;
};

class Created : public corebottom::MemoryCoinCreator {
 public:
  explicit Created(Instance in) : in_(std::move(in)) {}
  corebottom::CoinId* CoinId() override {
    in_.record("CoinId");
    return in_.coin;
  }
  void Create(ValuePresenter* p) override {
    in_.record("Create");
    in_.present(p, "Create", true);
  }
  const driverbottom::Location* Loc() override { return in_.loc; }
  std::string ShortDescription() override { return "Created[" + in_.kind + " " + in_.name + "]"; }
  void DumpTo(driverbottom::IndentWriter& w) override { in_.dump(w, "Created", this); }

 private:
  Instance in_;
};

class Memory : public corebottom::MemoryCoin {
 public:
  corebottom::MemoryCoinCreator* Mint(Tools* tools, const driverbottom::Location* loc, CoinId* coin,
                                      const std::string& name, const Properties& props) override {
    Instance in{tools, loc, coin, "Memory", name, props, false};
    in.record("Mint", testmodules::Props(*tools->Core, props, false));
    return driverbottom::New<Created>(in);
  }
  std::string ShortDescription() override { return "MemoryCoin[Memory]"; }
};

}  // namespace

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  auto* reg = driver->ObtainCoreTools().Register;
  reg->Register("blank", "Recorder", driverbottom::New<Kind>("Recorder", false));
  reg->Register("blank", "Nothing", driverbottom::New<Kind>("Nothing", true));
  reg->Register("blank", "Memory", driverbottom::New<Memory>());
  *result = {};
}
