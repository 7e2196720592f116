/*
 * Keeps each variable's values by mode and step, and finds the ones that apply to the current
 * step. A step setter goes through enter, which in mode 0 records the step and starts its table;
 * variables are then filed in that table, and binding, adopting and reading reach their values
 * through findCoin. So a step must be recorded in mode 0, and a variable filed, before its values
 * can be used.
 */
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

// This is the step's first occurrence, even when it has been recorded again since. With steps a,
// b, a recorded, the current step a is at 0, not 2.
int Storage::stepIndex() {
  int position = steps_.FirstPosition(current_);
  if (position < 0) utils::Stop("did not find current step");
  return position;
}

std::string Storage::currentStepName() const { return current_ == kNoStep ? std::string() : steps_.Name(current_); }

// The provenance filed under the step with the latest occurrence at or before the current
// step's position: what a walk back from the current step would meet first.
SymbolProvenance* Storage::findCoin(Holder* holder) {
  // Of the holder's current filings, the one whose step occurs latest, but not after at, wins.
  // After steps a, b, a, c with c current, a filing in a (position 2) beats one in b (position 1).
  // A step that occurs only later gives -1 and cannot win.
  int at = stepIndex();
  SymbolProvenance* best = nullptr;
  int bestPosition = -1;
  const int32_t* latest = latestFiling_.Find(holder);
  for (int32_t f = latest == nullptr ? -1 : *latest; f >= 0; f = filings_[f].nextOfHolder) {
    Filing& filing = filings_[f];
    if (!isCurrent(filing)) continue;
    int position = steps_.LatestAtOrBefore(filing.step, at);
    if (position > bestPosition) {
      bestPosition = position;
      best = &filing.provenance;
    }
  }
  if (best == nullptr) {
    driverbottom::Identifier* name = holder == nullptr ? nullptr : holder->VarName();
    utils::Logf("could not find symbol %s defined before step %s (%d)\n",
                {name == nullptr ? std::string("<nil>") : name->Id(), currentStepName(), stepIndex()});
    utils::Stop("symbol not found");
  }
  // The pointer stays good while more variables are filed, since a deque does not move its
  // elements when it grows at the end.
  return best;
}

Storage::StepTable& Storage::currentTable() {
  // This comes before the indexing because current_ may be kNoStep, which is no index into
  // tables_.
  if (steps_.FirstPosition(current_) < 0) utils::Stop("did not find current step");
  return tables_[current_];
}

void Storage::enter(StepId step) {
  current_ = step;
  if (mode_ != 0) return;
  // Must be asked before Record, which gives a new step its first position.
  bool again = steps_.FirstPosition(step) >= 0;
  steps_.Record(step);
  if (static_cast<size_t>(step) >= tables_.size()) tables_.resize(step + 1);
  StepTable& table = tables_[step];
  // The new generation retires the filings of the earlier recording without touching them: they
  // keep generation 0, say, while the table now has 1, so isCurrent refuses them.
  if (again) table = StepTable{table.generation + 1};
}

void Storage::SetStepName(const std::string& name) {
  utils::StopIfSignalled();
  if (mode_ == 0) {
    enter(steps_.Intern(name));
  } else {
    // Outside mode 0 an unknown name makes no step. It leaves current_ at kNoStep, and the stop
    // comes only when an operation needs the step's position or table.
    enter(steps_.Find(name));
  }
}

void Storage::SetIndexedStepName(const std::string& prefix, int64_t index) {
  utils::StopIfSignalled();
  if (mode_ == 0) {
    enter(steps_.InternIndexed(prefix, index));
  } else {
    enter(steps_.FindIndexed(prefix, index));
  }
}

int Storage::VariablesInCurrentStep() { return currentTable().count; }

void Storage::FileInCurrentStep(Holder* holder) {
  StepTable& table = currentTable();  // stops when the current step has none
  file(holder, table, latestFiling_.FindOrAdd(holder, -1));
}

void Storage::file(Holder* holder, StepTable& table, int32_t& latest) {
  auto number = static_cast<int32_t>(filings_.size());
  // Both chains are linked here from the old heads, so the filing has to be built before latest
  // and table.latest are set to its number.
  filings_.push_back(Filing{holder, current_, table.generation, table.latest, latest, {}});
  latest = number;
  table.latest = number;
  table.count++;
}

void Storage::EnableSymbol(Holder* holder) {
  if (mode_ != 0) utils::Stop("can only enable symbols during resolution");
  // A variable needs a name: it is exported and reported by it.
  checkVar(holder);
  StepTable& table = currentTable();  // stops when the current step has none
  // One look-up both finds the holder's filings and makes its entry: a new holder is a miss,
  // which walks a whole run of the table.
  int32_t& latest = latestFiling_.FindOrAdd(holder, -1);
  // Only a current filing in this same step is a duplicate. The holder may be enabled in other
  // steps, and again in this one once it has been recorded anew.
  for (int32_t f = latest; f >= 0; f = filings_[f].nextOfHolder) {
    if (filings_[f].step == current_ && isCurrent(filings_[f])) {
      utils::Stop("cannot define symbol more than once: " + holder->VarName()->Id());
    }
  }
  file(holder, table, latest);
}

void Storage::checkVar(Holder* holder) {
  if (holder == nullptr || holder->VarName() == nullptr) utils::Stop("need a var");
}

// The value goes under the step being run, even when the provenance was filed in an earlier step.
void Storage::store(SymbolProvenance* provenance, const Value& value) { provenance->Store(mode_, current_, value); }

void Storage::Bind(Holder* holder, const Value& value) {
  checkVar(holder);
  if (auto* object = driverbottom::Cast<driverbottom::Describable>(value.Obj())) {
    // The flag belongs to the object, not the variable, so binding one object to two variables
    // stops as well, unless IgnoreDuplicate cleared it in between.
    if (unique_.Exchange(object, true)) utils::Stop("duplicate");
  }
  store(findCoin(holder), value);
}

void Storage::IgnoreDuplicate(const Value& value) {
  if (auto* object = driverbottom::Cast<driverbottom::Describable>(value.Obj())) unique_.Set(object, false);
}

// Unlike Bind, this leaves unique_ alone, so an object that is already bound can be adopted.
void Storage::Adopt(Holder* holder, const Value& found) {
  checkVar(holder);
  SymbolProvenance* provenance = findCoin(holder);
  provenance->AddMode(mode_);  // the mode gets a table even if nothing is adopted
  if (provenance->HadEarlier(mode_, current_, found)) {
    store(provenance, found);
    return;
  }
  utils::StopThroughLoggerf("cannot adopt a value for %s in mode %d which is not already a value for that var",
                            {holder->VarName(), mode_});
}

Value Storage::Get(Holder* holder) {
  SymbolProvenance* provenance = findCoin(holder);
  // From the current mode down to mode 0, at the latest step at or before the current one.
  if (const auto* found = provenance->LatestFromModeDown(steps_, mode_, stepIndex())) return found->Get();
  // In mode 3 a missing value ends the run, with the symbols exported first to help find the
  // cause. In other modes the reader gets an empty Value; a variable that was never filed has
  // already stopped in findCoin.
  if (mode_ == 3) {
    utils::Logf("no value has been set for %v in mode %d", {holder, 3});
    ExportSymbolsTo(*utils::NewIndentWriter(utils::StderrWriter()));
    utils::Stop("and this cannot be right in this mode");
  }
  return Value();
}

// Looks in the one mode asked for and does not fall back to earlier modes as Get does.
Value Storage::GetCoin(Holder* coin, int mode) {
  SymbolProvenance* provenance = findCoin(coin);
  const auto* found = provenance->LatestAtOrBefore(steps_, resolveMode(mode), stepIndex());
  return found == nullptr ? Value() : found->Get();
}

Value Storage::GetCoinFrom(Holder* coin, const std::vector<int>& modes) {
  SymbolProvenance* provenance = findCoin(coin);
  // The caller's order decides, not the step: with modes {2, 0} a value of mode 2 is returned even
  // if mode 0 has one at a later step.
  for (int mode : modes) {
    if (const auto* found = provenance->LatestAtOrBefore(steps_, mode, stepIndex())) return found->Get();
  }
  return Value();
}

// True also for a mode that has a table but no value, as Adopt may leave it, so GetCoin can still
// return an empty Value.
bool Storage::HasCoin(Holder* coin, int mode) { return findCoin(coin)->HasMode(resolveMode(mode)); }

void Storage::Errorf(const driverbottom::Location* location, std::string_view format, const driverbottom::Args& args) {
  sink_->Reportf(location, format, args);
}

}  // namespace runtime
