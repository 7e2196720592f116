#include "runtime/storage.h"

#include "morvel/utils/dump.h"
#include "morvel/utils/log.h"
#include "runtime/runtime.h"

namespace runtime {

using driverbottom::Holder;
using driverbottom::Value;

driverbottom::RuntimeStorage* NewRuntimeStorage(driverbottom::Recall* registry, driverbottom::Repository* repo,
                                                errorsink::ErrorSink* sink) {
  return driverbottom::New<Storage>(registry, repo, sink);
}

int Storage::stepIndex() {
  int position = stepNames_.FirstPosition(currentStep_);
  if (position < 0) utils::Stop("did not find current step");
  return position;
}

// The provenance filed under the step with the latest occurrence at or before the current
// step's position: what a walk back from the current step would meet first.
SymbolProvenance* Storage::findCoin(Holder* holder) {
  int at = stepIndex();
  SymbolProvenance* best = nullptr;
  int bestPosition = -1;
  auto filed = filings_.find(holder);
  if (filed != filings_.end()) {
    for (const Filing& filing : filed->second) {
      int position = stepNames_.LatestAtOrBefore(filing.step, at);
      if (position > bestPosition) {
        bestPosition = position;
        best = filing.provenance;
      }
    }
  }
  if (best == nullptr) {
    driverbottom::Identifier* name = holder == nullptr ? nullptr : holder->VarName();
    utils::Logf("could not find symbol %s defined before step %s (%d)\n",
                {name == nullptr ? std::string("<nil>") : name->Id(), currentStep_, stepIndex()});
    utils::Stop("symbol not found");
  }
  return best;
}

Storage::StepTable& Storage::currentTable() {
  auto found = symbols_.find(currentStep_);
  if (found == symbols_.end()) utils::Stop("did not find current step");
  return found->second;
}

void Storage::SetStepName(const std::string& name) {
  currentStep_ = name;
  if (mode_ != 0) return;
  int position = stepNames_.Record(name);
  replaceTable(name);
  auto holding = valuesAtStep_.find(name);
  if (holding != valuesAtStep_.end()) {
    for (ModeValues* values : holding->second) values->AddPosition(name, position);
  }
}

// Gives step a fresh, empty table; the holders filed in the old one are no longer found there.
void Storage::replaceTable(const std::string& step) {
  auto old = symbols_.find(step);
  if (old != symbols_.end()) {
    for (Holder* holder : old->second.order) {
      std::vector<Filing>& filed = filings_[holder];
      std::erase_if(filed, [&](const Filing& f) { return f.step == step; });
      if (filed.empty()) filings_.erase(holder);
    }
  }
  symbols_[step] = StepTable{};
}

int Storage::VariablesInCurrentStep() { return static_cast<int>(currentTable().order.size()); }

void Storage::FileInCurrentStep(Holder* holder, driverbottom::Identifier* name) {
  StepTable& table = currentTable();
  SymbolProvenance* provenance = NewProvenance(name);
  table.byHolder.emplace(holder, provenance);
  table.order.push_back(holder);
  filings_[holder].push_back(Filing{currentStep_, provenance});
}

void Storage::EnableSymbol(Holder* holder) {
  if (mode_ != 0) utils::Stop("can only enable symbols during resolution");
  // A variable needs a name: it is exported and reported by it.
  checkVar(holder);
  StepTable& table = currentTable();
  if (table.byHolder.contains(holder)) {
    utils::Stop("cannot define symbol more than once: " + holder->VarName()->Id());
  }
  FileInCurrentStep(holder, holder->VarName());
}

void Storage::checkVar(Holder* holder) {
  if (holder == nullptr || holder->VarName() == nullptr) utils::Stop("need a var");
}

void Storage::store(SymbolProvenance* provenance, const Value& value) {
  ModeValues& values = provenance->values[mode_];
  if (values.Store(currentStep_, stepNames_.Positions(currentStep_), value)) {
    valuesAtStep_[currentStep_].push_back(&values);
  }
}

void Storage::Bind(Holder* holder, const Value& value) {
  checkVar(holder);
  if (auto* object = value.As<driverbottom::Describable>()) {
    bool& bound = unique_[object];
    if (bound) utils::Stop("duplicate");
    bound = true;
  }
  store(findCoin(holder), value);
}

void Storage::IgnoreDuplicate(const Value& value) {
  if (auto* object = value.As<driverbottom::Describable>()) unique_[object] = false;
}

void Storage::Adopt(Holder* holder, const Value& found) {
  checkVar(holder);
  SymbolProvenance* provenance = findCoin(holder);
  provenance->values.try_emplace(mode_);  // the mode gets a table even if nothing is adopted
  for (auto& [mode, values] : provenance->values) {
    if (mode < 0) continue;
    if (mode >= mode_) break;
    const Value* earlier = values.At(currentStep_);
    if (earlier != nullptr && *earlier == found) {
      store(provenance, found);
      return;
    }
  }
  utils::StopThroughLoggerf("cannot adopt a value for %s in mode %d which is not already a value for that var",
                            {holder->VarName(), mode_});
}

Value Storage::Get(Holder* holder) {
  SymbolProvenance* provenance = findCoin(holder);
  int at = stepIndex();
  // From the current mode down to mode 0; modes without a table have nothing to offer.
  auto mode = provenance->values.upper_bound(mode_);
  while (mode != provenance->values.begin()) {
    --mode;
    if (mode->first < 0) break;
    if (const Value* found = mode->second.LatestAtOrBefore(at)) return *found;
  }
  if (mode_ == 3) {
    utils::Logf("no value has been set for %v in mode %d", {holder, 3});
    ExportSymbolsTo(*utils::NewIndentWriter(utils::StderrWriter()));
    utils::Stop("and this cannot be right in this mode");
  }
  return Value();
}

Value Storage::GetCoin(Holder* coin, int mode) {
  SymbolProvenance* provenance = findCoin(coin);
  ModeValues* values = provenance->InMode(resolveMode(mode));
  if (values == nullptr) return Value();
  const Value* found = values->LatestAtOrBefore(stepIndex());
  return found == nullptr ? Value() : *found;
}

Value Storage::GetCoinFrom(Holder* coin, const std::vector<int>& modes) {
  SymbolProvenance* provenance = findCoin(coin);
  for (int mode : modes) {
    ModeValues* values = provenance->InMode(mode);
    if (values == nullptr) continue;
    if (const Value* found = values->LatestAtOrBefore(stepIndex())) return *found;
  }
  return Value();
}

bool Storage::HasCoin(Holder* coin, int mode) { return findCoin(coin)->InMode(resolveMode(mode)) != nullptr; }

void Storage::Errorf(const driverbottom::Location* location, std::string_view format, const driverbottom::Args& args) {
  sink_->Reportf(location, format, args);
}

}  // namespace runtime
