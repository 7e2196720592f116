// Resource kinds for the unit tests: they write down every call the core module makes.
#pragma once

#include <string>
#include <vector>

#include "basic/testfakes.h"

namespace basictest {

using CallLog = std::vector<std::string>;

// Writes the name of each state call to the shared log and presents a fixed text, "desired" or
// "initial", so a test can tell which mode produced a value. It owns neither pointer; the log has
// to outlive it.
class FakeEnsurable : public corebottom::Ensurable {
 public:
  FakeEnsurable(CallLog* log, corebottom::CoinId* id) : log(log), id(id) {}
  corebottom::CoinId* CoinId() override {
    // Even this getter is logged, so a test can see whether the line asked the kind for its
    // identity.
    log->push_back("CoinId");
    return id;
  }
  void DetermineDesiredState(corebottom::ValuePresenter* p) override {
    log->push_back("DetermineDesiredState");
    p->Present(driverbottom::Value("desired"));
  }
  void DetermineInitialState(corebottom::ValuePresenter* p) override {
    log->push_back("DetermineInitialState");
    p->Present(driverbottom::Value("initial"));
  }
  void TearDown() override { log->push_back("TearDown"); }
  void UpdateReality() override { log->push_back("UpdateReality"); }
  const errorsink::Location* Loc() override { return nullptr; }
  std::string ShortDescription() override { return "FakeEnsurable"; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  CallLog* log;
  corebottom::CoinId* id;
};

// What the kind's Find does in mode 1.
enum class FindOutcome { Present, NotFound, WantDestruction };

// Plays the result of a kind's Find. Its outcome is fixed at construction, and each run makes the
// one presenter call that matches it.
class FakeFindCoin : public corebottom::FindCoin {
 public:
  FakeFindCoin(CallLog* log, FindOutcome outcome) : log(log), outcome(outcome) {}
  corebottom::CoinId* CoinId() override {
    // The prefix keeps this entry apart from the plain "CoinId" that FakeEnsurable logs, and the
    // null answer cannot be mistaken for the line's own identity.
    log->push_back("FindCoin.CoinId");
    return nullptr;
  }
  void DetermineInitialState(corebottom::ValuePresenter* p) override {
    log->push_back("DetermineInitialState");
    if (outcome == FindOutcome::Present) p->Present(driverbottom::Value("found"));
    if (outcome == FindOutcome::NotFound) p->NotFound();
    if (outcome == FindOutcome::WantDestruction) p->WantDestruction(nullptr);
  }
  const errorsink::Location* Loc() override { return nullptr; }
  std::string ShortDescription() override { return "FakeFindCoin"; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  CallLog* log;
  FindOutcome outcome;
};

// The arguments of the last Mint or Find.
struct MintCall {
  const errorsink::Location* loc = nullptr;
  corebottom::CoinId* id = nullptr;
  std::string name;
  corebottom::Properties props;
  corebottom::TearDown* teardown = nullptr;
};

// Stands in for a resource kind. The log gathers the calls in order, while last is overwritten by
// each Find or Mint and so describes only the newest one.
class FakeBlank : public corebottom::Blank {
 public:
  explicit FakeBlank(CallLog* log) : log(log) {}
  corebottom::FindCoin* Find(corebottom::Tools*, const errorsink::Location* loc, corebottom::CoinId* id,
                             const std::string& name, const corebottom::Properties& props) override {
    log->push_back("Find " + name);
    // Find takes no teardown, so null is stored, which also clears one left by an earlier Mint.
    last = {loc, id, name, props, nullptr};
    // The coin gets a copy of the current outcome; changing the blank afterwards affects only
    // later finds.
    return driverbottom::New<FakeFindCoin>(log, outcome);
  }
  corebottom::Ensurable* Mint(corebottom::Tools*, const errorsink::Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& props,
                              corebottom::TearDown* teardown) override {
    log->push_back("Mint " + name);
    last = {loc, id, name, props, teardown};
    // The ensurable receives the caller's own identity and will answer it from CoinId.
    return driverbottom::New<FakeEnsurable>(log, id);
  }
  std::string ShortDescription() override { return "FakeBlank"; }
  CallLog* log;
  MintCall last;
  FindOutcome outcome = FindOutcome::Present;
};

}  // namespace basictest
