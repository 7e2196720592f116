#include "runtime/provenance.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "runtime/fakes_test.h"

namespace {

using driverbottom::Value;
using runtime::SymbolProvenance;

// An entry holds an object by pointer and any other value whole; each kind must come back as it
// went in, also after being replaced by the other kind and after the entries beyond the inline
// ones have moved as their list grew.
TEST(SymbolProvenance, EntriesGiveBackEveryKindOfValueAcrossReplacementsAndGrowth) {
  auto* thing = driverbottom::New<runtimetest::Thing>("thing");
  const std::vector<Value> values = {Value(thing), Value(std::string("text")), Value(2.5), Value(int64_t{7}),
                                     Value(driverbottom::ValueList{Value(1), Value(std::string("b"))}), Value()};
  SymbolProvenance provenance;
  // Steps 0..n-1 in mode 1, each with its own value; then every step's value replaced by the
  // value of the next kind, so objects replace owned values and the other way round.
  const int n = static_cast<int>(values.size()) * 2;
  for (int step = 0; step < n; step++) provenance.Store(1, step, values[step % values.size()]);
  for (int step = 0; step < n; step++) EXPECT_EQ(provenance.At(step).Get(), values[step % values.size()]) << step;
  for (int step = 0; step < n; step++) provenance.Store(1, step, values[(step + 1) % values.size()]);
  ASSERT_EQ(provenance.Size(), n);
  for (int step = 0; step < n; step++) {
    EXPECT_EQ(provenance.At(step).Get(), values[(step + 1) % values.size()]) << step;
    EXPECT_EQ(provenance.At(step).mode, 1);
    EXPECT_EQ(provenance.At(step).step, step);
  }
}

}  // namespace
