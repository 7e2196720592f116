// How the runtime storage scales with the number of actions: a deployment of n actions, each
// with a variable and an object identity, goes through resolution and three modes in which
// every action binds its own values and reads its predecessor's; then the symbol export. Steps
// are set as a target sets them, by its name and the action's index.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "morvel/utils/dump.h"
#include "parser/lexicator/tokens.h"
#include "runtime/runtime.h"

namespace {

class Slot : public driverbottom::Holder {
 public:
  explicit Slot(driverbottom::Identifier* name) : name_(name) {}
  driverbottom::Identifier* VarName() override { return name_; }
  const driverbottom::Location* Loc() override { return nullptr; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  std::string ShortDescription() override { return name_->Id(); }

 private:
  driverbottom::Identifier* name_;
};

class Deployment {
 public:
  explicit Deployment(int n) : storage_(runtime::NewRuntimeStorage(nullptr, nullptr, nullptr)) {
    for (int k = 0; k < n; k++) {
      vars_.push_back(driverbottom::New<Slot>(lexicator::NewIdentifierToken(nullptr, utils::Sprintf("v%d", {k}))));
    }
  }

  void Run() {
    storage_->SetMode(0);
    for (size_t k = 0; k < vars_.size(); k++) {
      storage_->SetIndexedStepName("web", static_cast<int64_t>(k));
      ids_.push_back(storage_->NewObjId(nullptr));
      storage_->EnableSymbol(vars_[k]);
    }
    for (int mode = 1; mode <= 3; mode++) {
      storage_->SetMode(mode);
      for (size_t k = 0; k < vars_.size(); k++) {
        storage_->SetIndexedStepName("web", static_cast<int64_t>(k));
        if (mode < 3) storage_->Bind(ids_[k], static_cast<double>(k));
        storage_->Bind(vars_[k], static_cast<double>(mode));
        if (k > 0) {
          benchmark::DoNotOptimize(storage_->Get(vars_[k - 1]));
          benchmark::DoNotOptimize(storage_->GetCoinFrom(ids_[k - 1], {2, 1}));
          benchmark::DoNotOptimize(storage_->HasCoin(vars_[0], driverbottom::CURRENT_MODE));
        }
      }
    }
  }

  size_t Export() {
    utils::StringWriter out;
    storage_->ExportSymbolsTo(*utils::NewIndentWriter(out));
    return out.text.size();
  }

 private:
  driverbottom::RuntimeStorage* storage_;
  std::vector<driverbottom::Holder*> vars_;
  std::vector<driverbottom::Holder*> ids_;
};

void BM_Deployment(benchmark::State& state) {
  for (auto _ : state) {
    Deployment d(static_cast<int>(state.range(0)));
    d.Run();
    benchmark::DoNotOptimize(d.Export());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_Deployment)->RangeMultiplier(10)->Range(100, 100000)->Unit(benchmark::kMillisecond)->Complexity();

}  // namespace

BENCHMARK_MAIN();
