// Storage: the runtime storage record. Variables (holders) are enabled per step during
// resolution; values are bound per mode and per step; reads fall back from the current mode down
// to mode 0 and from the current step back to the first.
//
// Steps are small integers (steps.h), so no step name is built or hashed while a target walks
// its actions. Each enabled variable is one filing: the step it was enabled in and its
// provenance (its values). A step's table is the chain of the filings made in it since it was
// last recorded; a holder's filings are chained too and found through one open-addressing
// table by holder, so every lookup answers exactly what a walk back over the step list would
// answer without walking it: positions are first occurrences, a step recorded again in mode 0
// gets a fresh table, and a value of a later mode wins over every value of an earlier one.
#pragma once

#include <deque>
#include <string>
#include <unordered_map>
#include <vector>

#include "morvel/driverbottom/contracts.h"
#include "morvel/errorsink/errorsink.h"
#include "morvel/utils/signals.h"
#include "runtime/pointermap.h"
#include "runtime/provenance.h"
#include "runtime/steps.h"

namespace exprs {
class AlwaysNil;
}

namespace runtime {

class Storage : public driverbottom::RuntimeStorage {
 public:
  Storage(driverbottom::Recall* registry, driverbottom::Repository* repo, errorsink::ErrorSink* sink)
      : registry_(registry), repo_(repo), sink_(sink) {}

  void Adopt(driverbottom::Holder* holder, const driverbottom::Value& found) override;
  void Bind(driverbottom::Holder* holder, const driverbottom::Value& value) override;
  int CurrentMode() override { return mode_; }
  void DumpTo(utils::Writer& writer) override;
  void EnableSymbol(driverbottom::Holder* holder) override;
  void Errorf(const driverbottom::Location* location, std::string_view format,
              const driverbottom::Args& args = {}) override;
  driverbottom::Value Eval(driverbottom::Expr* expr) override;
  driverbottom::AsNumber* EvalAsNumber(driverbottom::Expr* expr) override;
  std::pair<driverbottom::Stringer*, bool> EvalAsStringer(driverbottom::Expr* expr) override;
  void ExportSymbolsTo(driverbottom::IndentWriter& writer) override;
  driverbottom::Value Get(driverbottom::Holder* holder) override;
  driverbottom::Value GetCoin(driverbottom::Holder* coin, int mode) override;
  driverbottom::Value GetCoinFrom(driverbottom::Holder* coin, const std::vector<int>& modes) override;
  bool HasCoin(driverbottom::Holder* coin, int mode) override;
  void IgnoreDuplicate(const driverbottom::Value& value) override;
  bool IsMode(int mode) override { return mode == mode_; }
  driverbottom::ResolvableHolder* NewObjId(const driverbottom::Location* location) override;
  driverbottom::ResolvableHolder* PendingObjId(const driverbottom::Location* location) override;
  // A mode change and each step are safe points for a stop signal (utils/signals.h).
  void SetMode(int mode) override {
    utils::StopIfSignalled();
    mode_ = mode;
  }
  void SetStepName(const std::string& name) override;
  void SetIndexedStepName(const std::string& prefix, int64_t index) override;

  // For object identities: the current step, its name, the number of variables already
  // enabled in it, and filing a new variable in it. The last two stop with "did not find
  // current step" when the current step has no table (it was never recorded in mode 0).
  StepId CurrentStep() const { return current_; }
  std::string StepName(StepId step) const { return steps_.Name(step); }
  int VariablesInCurrentStep();
  void FileInCurrentStep(driverbottom::Holder* holder);

  // Kept from creation; no storage operation consults them.
  driverbottom::Recall* Registry() const { return registry_; }
  driverbottom::Repository* Repo() const { return repo_; }
  std::unordered_map<std::string, driverbottom::Value>& Drivers() { return drivers_; }

 private:
  // One variable enabled in one step. It stays in filings_ for good; it is current while its
  // step has not been recorded again since (generation).
  struct Filing {
    driverbottom::Holder* holder;
    StepId step;
    int32_t generation;
    int32_t earlierInStep;  // the filing made before it in the same step's table, or -1
    int32_t nextOfHolder;  // the holder's previous filing, or -1
    SymbolProvenance provenance;
  };
  static_assert(sizeof(Filing) <= 64, "one filing per enabled variable, kept for the whole run");
  // The table of one step: the chain of its current filings, from the latest made back to the
  // first. Three words, one per step.
  struct StepTable {
    int32_t generation = 0;
    int32_t latest = -1;
    int32_t count = 0;
  };
  static_assert(sizeof(StepTable) == 12, "one per step");

  // Makes step current; in mode 0 records it and gives it a fresh, empty table.
  void enter(StepId step);
  int stepIndex();
  SymbolProvenance* findCoin(driverbottom::Holder* holder);
  // Files holder in the current step, whose table is table; latest is the holder's entry in
  // latestFiling_.
  void file(driverbottom::Holder* holder, StepTable& table, int32_t& latest);
  StepTable& currentTable();
  bool isCurrent(const Filing& filing) const { return tables_[filing.step].generation == filing.generation; }
  void store(SymbolProvenance* provenance, const driverbottom::Value& value);
  std::string currentStepName() const;
  static void checkVar(driverbottom::Holder* holder);
  int resolveMode(int mode) const { return mode == driverbottom::CURRENT_MODE ? mode_ : mode; }

  driverbottom::Recall* registry_;
  driverbottom::Repository* repo_;
  errorsink::ErrorSink* sink_;
  int mode_ = 0;
  // The current step; kNoStep while unset or set (outside mode 0) to a step never recorded.
  StepId current_ = kNoStep;
  std::unordered_map<std::string, driverbottom::Value> drivers_;
  StepList steps_;
  // Grown in chunks, never copied as they grow: the peak of a long run is what it holds.
  std::deque<StepTable> tables_;  // by step; a step that was never recorded has none
  std::deque<Filing> filings_;
  PointerMap<driverbottom::Holder, int32_t> latestFiling_;  // by holder; -1 when none
  PointerFlags<driverbottom::Describable> unique_;  // set: bound, and may not be bound again
};

}  // namespace runtime
