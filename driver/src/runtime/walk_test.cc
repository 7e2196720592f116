// The storage indexes its step list; this test runs random sequences of operations against a
// model that walks the step list exactly as the storage's lookups are defined, and requires the
// same answers, the same stops and the same symbol export.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>

#include "morvel/utils/dump.h"
#include "runtime/fakes_test.h"
#include "runtime/storage.h"

namespace {

using driverbottom::Holder;
using driverbottom::Value;

// Reference model without any index: each lookup scans the step list. Tables are keyed by step
// name, so a step recorded twice stands twice in the list but has one table. There is no check for
// duplicate objects, which is enough because the test binds numbers only.
class WalkingStorage {
 public:
  void SetMode(int m) { mode = m; }
  void SetStepName(const std::string& name) {
    current = name;
    // Outside mode 0 the name is taken unchecked; an unknown one is noticed in stepIndex at the
    // next lookup.
    if (mode != 0) return;
    steps.push_back(name);
    // Replaces an existing table, dropping the variables enabled under this name together with
    // their values.
    symbols[name] = {};
  }
  void EnableSymbol(Holder* h) {
    if (mode != 0) utils::Stop("can only enable symbols during resolution");
    auto table = symbols.find(current);
    if (table == symbols.end()) utils::Stop("did not find current step");
    if (table->second.contains(h)) utils::Stop("cannot define symbol more than once: " + h->VarName()->Id());
    // The subscript alone creates an empty entry, and its presence is what makes the variable
    // enabled.
    table->second[h];
  }
  // findCoin stops on an unknown step or variable before anything is stored. A second Bind in the
  // same mode at the same step overwrites the first.
  void Bind(Holder* h, const Value& v) { findCoin(h)[mode][current] = v; }
  void Adopt(Holder* h, const Value& found) {
    Values& values = findCoin(h);
    // Creates the table for this mode even if the adoption then stops. HasCoin tests for that
    // table only, so it answers true afterwards.
    values[mode];
    // Only modes below the current one count, and only a value at exactly this step; there is no
    // looking back here.
    for (int i = 0; i < mode; i++) {
      auto table = values.find(i);
      if (table == values.end()) continue;
      auto at = table->second.find(current);
      if (at != table->second.end() && at->second == found) {
        values[mode][current] = found;
        return;
      }
    }
    utils::StopThroughLogger("cannot adopt");
  }
  Value Get(Holder* h) {
    Values& values = findCoin(h);
    // Modes are the outer loop, so a value from a higher mode wins even when a lower mode has one
    // at a later step.
    for (int m = mode; m >= 0; m--) {
      if (Value* v = lookBack(values, m)) return *v;
    }
    return Value();
  }
  Value GetCoin(Holder* h, int m) {
    Values& values = findCoin(h);
    // -1 stands for the current mode.
    Value* v = lookBack(values, m == -1 ? mode : m);
    return v == nullptr ? Value() : *v;
  }
  Value GetCoinFrom(Holder* h, const std::vector<int>& modes) {
    Values& values = findCoin(h);
    for (int m : modes) {
      if (Value* v = lookBack(values, m)) return *v;
    }
    return Value();
  }
  bool HasCoin(Holder* h, int m) { return findCoin(h).contains(m == -1 ? mode : m); }

  std::string Export() {
    std::string out;
    for (const std::string& step : steps) {
      out += "Step " + step + ":\n";
      std::vector<std::pair<std::string, Holder*>> named;
      for (auto& [h, values] : symbols[step]) named.emplace_back(h->VarName()->Id(), h);
      // The map is ordered by pointer, which varies between runs, so the variables are sorted by
      // name.
      std::sort(named.begin(), named.end());
      for (auto& [name, h] : named) {
        out += "\t" + name + ":\n";
        Values& values = symbols[step][h];
        // Values of modes above the current one are left out.
        for (int m = 0; m <= mode; m++) {
          // A step recorded twice is visited twice, so its values are printed once for each
          // occurrence.
          for (const std::string& at : steps) {
            if (values.contains(m) && values[m].contains(at)) {
              out += "\t\t@" + at + "[" + std::to_string(m) + "]\n\t\t\t" +
                     utils::Sprintf("%T %v\n", {values[m][at], values[m][at]});
            }
          }
        }
      }
    }
    return out;
  }

 private:
  using Values = std::map<int, std::map<std::string, Value>>;

  int stepIndex() {
    // Finds the first occurrence: with steps a, b, a, c the current step "a" has position 0.
    auto at = std::find(steps.begin(), steps.end(), current);
    if (at == steps.end()) utils::Stop("did not find current step");
    return static_cast<int>(at - steps.begin());
  }
  Values& findCoin(Holder* h) {
    // Going backwards makes the nearest step that enables the variable win over earlier ones.
    for (int k = stepIndex(); k >= 0; k--) {
      auto& table = symbols[steps[k]];
      auto found = table.find(h);
      if (found != table.end()) return found->second;
    }
    utils::Stop("symbol not found");
  }
  // Gives the value at the nearest step up to the current one, or null when this mode has none
  // there. The pointer leads into the model's own map.
  Value* lookBack(Values& values, int m) {
    auto table = values.find(m);
    if (table == values.end()) return nullptr;
    for (int k = stepIndex(); k >= 0; k--) {
      auto found = table->second.find(steps[k]);
      if (found != table->second.end()) return &found->second;
    }
    return nullptr;
  }

  int mode = 0;
  std::string current;
  std::vector<std::string> steps;
  std::map<std::string, std::map<Holder*, Values>> symbols;
};

// The type and text of what f answers, or how it stopped.
template <class F>
std::string Outcome(F f) {
  testhelpers::StopCatcher catcher;
  try {
    Value got = f();
    return utils::Sprintf("%T %v", {got, got});
  } catch (const utils::Stopped& stop) {
    // The message is dropped for status 1 because the model words its adopt stop differently.
    // Other stops are compared in full, such as "stop 2: symbol not found".
    return "stop " + std::to_string(stop.status) + (stop.status == 1 ? "" : ": " + stop.message);
  }
}

TEST(WalkTest, IndexedLookupsAnswerWhatTheWalkAnswers) {
  runtimetest::LogLines quiet;
  std::vector<runtimetest::Var*> vars;
  for (const char* name : {"p", "q", "r", "s"}) vars.push_back(driverbottom::New<runtimetest::Var>(name));
  // Plain names, and names a target would give its actions, which the storage takes apart.
  const std::vector<std::string> names = {"a", "b", "t-0", "t-1", "t-2", "t-01"};
  // Mode 3 is left out because Get stops there when no value is set, which the model does not
  // imitate.
  const std::vector<int> modes = {0, 1, 2, 4};

  for (unsigned seed = 1; seed <= 40; seed++) {
    // The seeds are fixed and mt19937 has a defined sequence, so the op and seed in a failure
    // message are enough to repeat it.
    std::mt19937 rnd(seed);
    auto pick = [&](int n) { return static_cast<int>(rnd() % n); };
    runtime::Storage storage(nullptr, nullptr, nullptr);
    WalkingStorage walk;
    std::vector<std::string> recorded;
    for (int op = 0; op < 400; op++) {
      Holder* h = vars[pick(4)];
      // Only 0, 1 and 2 occur, so Adopt often meets an equal value.
      Value v = static_cast<double>(pick(3));
      std::string got, want, what;
      switch (pick(10)) {
        case 0: {
          // Mode 0 now and then, so that steps are recorded again and new ones appear late.
          int m = pick(6) == 0 ? 0 : modes[1 + pick(3)];
          storage.SetMode(m);
          walk.SetMode(m);
          continue;
        }
        case 1: {
          // Outside mode 0 mostly steps that were recorded.
          bool known = storage.CurrentMode() != 0 && !recorded.empty() && pick(10) != 0;
          std::string step = known ? recorded[pick(static_cast<int>(recorded.size()))] : names[pick(6)];
          // Only steps set in mode 0 enter the list, matching when the storage records them.
          if (storage.CurrentMode() == 0) recorded.push_back(step);
          // A step of target t is set by its index half of the time, as the target sets it.
          if (step.starts_with("t-") && step != "t-01" && pick(2) == 0) {
            // Dropping "t-" turns t-2 into index 2. The name t-01 is kept out, since its index 1
            // would name the different step t-1.
            storage.SetIndexedStepName("t", std::stoi(step.substr(2)));
          } else {
            storage.SetStepName(step);
          }
          walk.SetStepName(step);
          continue;
        }
        case 2:
          // Nine in ten attempts outside mode 0 are skipped; the rest check that both sides stop.
          if (storage.CurrentMode() != 0 && pick(10) != 0) continue;
          what = "enable";
          got = Outcome([&] {
            storage.EnableSymbol(h);
            // Calls without an answer return an absent value, so success reads the same on both
            // sides.
            return Value();
          });
          want = Outcome([&] {
            walk.EnableSymbol(h);
            return Value();
          });
          break;
        case 3:
          what = "bind";
          got = Outcome([&] {
            storage.Bind(h, v);
            return Value();
          });
          want = Outcome([&] {
            walk.Bind(h, v);
            return Value();
          });
          break;
        case 4:
          what = "adopt";
          got = Outcome([&] {
            storage.Adopt(h, v);
            return Value();
          });
          want = Outcome([&] {
            walk.Adopt(h, v);
            return Value();
          });
          break;
        case 5:
        case 6:
          what = "get";
          got = Outcome([&] { return storage.Get(h); });
          want = Outcome([&] { return walk.Get(h); });
          break;
        case 7: {
          // Ranges from -1, the current mode, to 4.
          int m = pick(6) - 1;
          what = "getcoin";
          got = Outcome([&] { return storage.GetCoin(h, m); });
          want = Outcome([&] { return walk.GetCoin(h, m); });
          break;
        }
        case 8: {
          std::vector<int> from = {pick(5), pick(5)};
          what = "getcoinfrom";
          got = Outcome([&] { return storage.GetCoinFrom(h, from); });
          want = Outcome([&] { return walk.GetCoinFrom(h, from); });
          break;
        }
        default: {
          int m = pick(6) - 1;
          what = "hascoin";
          got = Outcome([&] { return storage.HasCoin(h, m) ? Value("true") : Value("false"); });
          want = Outcome([&] { return walk.HasCoin(h, m) ? Value("true") : Value("false"); });
        }
      }
      // Ends the test at the first difference, since later answers would only follow from states
      // that already disagree.
      ASSERT_EQ(got, want) << what << " at op " << op << " seed " << seed;
    }
    utils::StringWriter exported;
    storage.ExportSymbolsTo(*utils::NewIndentWriter(exported));
    ASSERT_EQ(exported.text, walk.Export()) << "seed " << seed;
  }
}

}  // namespace
