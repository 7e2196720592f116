// Storage: the runtime storage record. Variables (holders) are enabled per step during
// resolution; values are bound per mode and per step; reads fall back from the current mode down
// to mode 0 and from the current step back to the first.
//
// The step list is indexed (steps.h, provenance.h), so every lookup costs O(log n) in the number
// of steps while answering exactly what a walk back over the step list would answer: positions
// are first occurrences, a step recorded again in mode 0 gets a fresh table, and a value of a
// later mode wins over every value of an earlier one.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "morvel/driverbottom/contracts.h"
#include "morvel/errorsink/errorsink.h"
#include "runtime/provenance.h"
#include "runtime/steps.h"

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
  void SetMode(int mode) override { mode_ = mode; }
  void SetStepName(const std::string& name) override;

  // For object identities: the current step, the number of variables already enabled in it, and
  // filing a new variable in it. The last two stop with "did not find current step" when the
  // current step has no table (it was never recorded in mode 0).
  const std::string& CurrentStep() const { return currentStep_; }
  int VariablesInCurrentStep();
  void FileInCurrentStep(driverbottom::Holder* holder, driverbottom::Identifier* name);

  // Kept from creation; no storage operation consults them.
  driverbottom::Recall* Registry() const { return registry_; }
  driverbottom::Repository* Repo() const { return repo_; }
  std::unordered_map<std::string, driverbottom::Value>& Drivers() { return drivers_; }

 private:
  // The variables enabled in one step, in the order they were enabled.
  struct StepTable {
    std::unordered_map<driverbottom::Holder*, SymbolProvenance*> byHolder;
    std::vector<driverbottom::Holder*> order;
  };
  // Where one holder is filed: the step whose (current) table holds it.
  struct Filing {
    std::string step;
    SymbolProvenance* provenance;
  };

  int stepIndex();
  SymbolProvenance* findCoin(driverbottom::Holder* holder);
  StepTable& currentTable();
  void replaceTable(const std::string& step);
  void store(SymbolProvenance* provenance, const driverbottom::Value& value);
  static void checkVar(driverbottom::Holder* holder);
  int resolveMode(int mode) const { return mode == driverbottom::CURRENT_MODE ? mode_ : mode; }

  driverbottom::Recall* registry_;
  driverbottom::Repository* repo_;
  errorsink::ErrorSink* sink_;
  int mode_ = 0;
  std::string currentStep_;
  std::unordered_map<std::string, driverbottom::Value> drivers_;
  StepList stepNames_;
  std::unordered_map<std::string, StepTable> symbols_;
  std::unordered_map<driverbottom::Describable*, bool> unique_;

  // Indexes over the tables above: the filings of each holder, and the mode tables that hold a
  // value under each step name (to index a step's later occurrences).
  std::unordered_map<driverbottom::Holder*, std::vector<Filing>> filings_;
  std::unordered_map<std::string, std::vector<ModeValues*>> valuesAtStep_;
};

}  // namespace runtime
