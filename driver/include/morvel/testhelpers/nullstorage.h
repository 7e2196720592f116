// For tests: a runtime storage that does nothing — every operation is a no-op answering
// absent, false, 0 or null. Fakes derive from it and override only what they use.
#pragma once

#include "morvel/driverbottom/contracts.h"

namespace testhelpers {

// Stands in for a runtime storage without keeping any state: what Adopt, Bind or SetMode receives
// is dropped, so a later Get still answers absent and CurrentMode stays 0. Calls may come in any
// order, since none affects another. A fake that needs one operation to see another's effect must
// override both.
class NullStorage : public driverbottom::RuntimeStorage {
 public:
  void Adopt(driverbottom::Holder*, const driverbottom::Value&) override {}
  void Bind(driverbottom::Holder*, const driverbottom::Value&) override {}
  int CurrentMode() override { return 0; }
  void DumpTo(utils::Writer&) override {}
  void EnableSymbol(driverbottom::Holder*) override {}
  // Drops the message, so a test that expects an error report must override this.
  void Errorf(const driverbottom::Location*, std::string_view, const utils::Args& = {}) override {}
  driverbottom::Value Eval(driverbottom::Expr*) override { return {}; }
  driverbottom::AsNumber* EvalAsNumber(driverbottom::Expr*) override { return nullptr; }
  std::pair<driverbottom::Stringer*, bool> EvalAsStringer(driverbottom::Expr*) override { return {nullptr, false}; }
  void ExportSymbolsTo(driverbottom::IndentWriter&) override {}
  driverbottom::Value Get(driverbottom::Holder*) override { return {}; }
  driverbottom::Value GetCoin(driverbottom::Holder*, int) override { return {}; }
  driverbottom::Value GetCoinFrom(driverbottom::Holder*, const std::vector<int>&) override { return {}; }
  bool HasCoin(driverbottom::Holder*, int) override { return false; }
  void IgnoreDuplicate(const driverbottom::Value&) override {}
  // False even for 0, the mode CurrentMode answers; a fake that overrides one usually needs the
  // other.
  bool IsMode(int) override { return false; }
  driverbottom::ResolvableHolder* NewObjId(const driverbottom::Location*) override { return nullptr; }
  driverbottom::ResolvableHolder* PendingObjId(const driverbottom::Location*) override { return nullptr; }
  void SetMode(int) override {}
  void SetStepName(const std::string&) override {}
};

}  // namespace testhelpers
