// The symbol export: every variable of every step with every value it has in the modes so far.
#include <algorithm>

#include "morvel/utils/dump.h"
#include "morvel/utils/format.h"
#include "runtime/storage.h"

namespace runtime {

using driverbottom::Value;

namespace {

void exportValue(driverbottom::IndentWriter& iw, const Value& value) {
  if (value.IsInteger()) {
    iw.IndPrintf("%d\n", {value});
  } else if (value.IsText()) {
    iw.IndPrintf("%s\n", {value});
  } else if (auto* describable = value.As<driverbottom::Describable>()) {
    describable->DumpTo(iw);
  } else {
    iw.IndPrintf("%T %v\n", {value, value});
  }
}

}  // namespace

void Storage::ExportSymbolsTo(driverbottom::IndentWriter& iw) {
  for (const std::string& step : stepNames_.Names()) {
    iw.Intro("Step %s:\n", {step});
    iw.Indent();
    const StepTable& table = symbols_[step];
    std::vector<std::pair<std::string, driverbottom::Holder*>> named;
    named.reserve(table.order.size());
    for (driverbottom::Holder* holder : table.order) named.emplace_back(holder->VarName()->Id(), holder);
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, holder] : named) {
      iw.IndPrintf("%s:\n", {name});
      iw.Indent();
      for (const auto& [mode, values] : table.byHolder.at(holder)->values) {
        if (mode < 0) continue;
        if (mode > mode_) break;
        for (const auto& [position, value] : values.ByPosition()) {
          iw.IndPrintf("@%s[%d]\n", {stepNames_.NameAt(position), mode});
          iw.Indent();
          exportValue(iw, *value);
          iw.UnIndent();
        }
      }
      iw.UnIndent();
    }
    iw.UnIndent();
  }
}

void Storage::DumpTo(utils::Writer& writer) { ExportSymbolsTo(*utils::NewIndentWriter(writer)); }

}  // namespace runtime
