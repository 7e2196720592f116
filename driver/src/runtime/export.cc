// The symbol export: every variable of every step with every value it has in the modes so far.
#include <algorithm>

#include "morvel/utils/dump.h"
#include "morvel/utils/format.h"
#include "runtime/storage.h"

namespace runtime {

using driverbottom::Value;

namespace {

// The first kind that fits decides the form. A describable object writes itself, on as many lines
// as it likes, and what is left over is printed behind its type, so 2.5 becomes "number 2.5".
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
  std::vector<std::pair<std::string, const Filing*>> named;
  // A value's place in the export: mode first, then the position of each occurrence of its step.
  struct Placed {
    int mode;
    int position;
    const SymbolProvenance::Entry* entry;
  };
  std::vector<Placed> placed;
  std::vector<int> positions;
  for (int at = 0; at < steps_.Recorded(); at++) {
    StepId step = steps_.At(at);
    iw.Intro("Step %s:\n", {steps_.Name(step)});
    iw.Indent();
    named.clear();
    // Tables belong to steps, not to occurrences, so a step recorded twice is printed twice from
    // the same table.
    const StepTable& table = tables_[step];
    // The chain runs from the newest filing to the oldest and ends at a negative index.
    for (int32_t f = table.latest; f >= 0; f = filings_[f].earlierInStep) {
      named.emplace_back(filings_[f].holder->VarName()->Id(), &filings_[f]);
    }
    std::reverse(named.begin(), named.end());  // in the order the variables were enabled
    // Stability keeps the order of enabling among equal names. Names compare by byte, giving *z,
    // B, a.
    std::stable_sort(named.begin(), named.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& [name, filing] : named) {
      iw.IndPrintf("%s:\n", {name});
      iw.Indent();
      placed.clear();
      for (int i = 0; i < filing->provenance.Size(); i++) {
        const SymbolProvenance::Entry& entry = filing->provenance.At(i);
        // Modes after the current one stay hidden, and an entry without a step is an empty table
        // with nothing to print.
        if (entry.mode < 0 || entry.mode > mode_ || entry.step == kNoStep) continue;
        positions.clear();
        steps_.PositionsOf(entry.step, positions);
        // A step at positions 1 and 4 places its value twice.
        for (int position : positions) placed.push_back(Placed{entry.mode, position, &entry});
      }
      // Ties cannot occur, as a variable has one entry per mode and step and a position belongs to
      // one step.
      std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
        return a.mode != b.mode ? a.mode < b.mode : a.position < b.position;
      });
      for (const Placed& value : placed) {
        iw.IndPrintf("@%s[%d]\n", {steps_.Name(value.entry->step), value.mode});
        iw.Indent();
        exportValue(iw, value.entry->Get());
        iw.UnIndent();
      }
      iw.UnIndent();
    }
    iw.UnIndent();
  }
}

void Storage::DumpTo(utils::Writer& writer) { ExportSymbolsTo(*utils::NewIndentWriter(writer)); }

}  // namespace runtime
