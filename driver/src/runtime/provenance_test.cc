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

// The number of entries counts a mode's table without a value as an entry, also among the
// inline ones, and goes on past them; a value stored again in its (mode, step) adds none.
TEST(SymbolProvenance, SizeCountsTablesAndValuesInlineAndBeyond) {
  SymbolProvenance provenance;
  EXPECT_EQ(provenance.Size(), 0);
  provenance.AddMode(1);
  EXPECT_EQ(provenance.Size(), 1);
  EXPECT_EQ(provenance.At(0).step, runtime::kNoStep);
  provenance.AddMode(2);
  EXPECT_EQ(provenance.Size(), 2);
  EXPECT_TRUE(provenance.HasMode(2));
  EXPECT_FALSE(provenance.HasMode(0));
  provenance.AddMode(0);
  EXPECT_EQ(provenance.Size(), 3);
  EXPECT_TRUE(provenance.HasMode(0));
  provenance.Store(2, 4, Value(int64_t{1}));  // takes mode 2's table
  provenance.Store(2, 4, Value(int64_t{2}));
  EXPECT_EQ(provenance.Size(), 3);
  provenance.Store(2, 5, Value(int64_t{3}));
  ASSERT_EQ(provenance.Size(), 4);
  EXPECT_EQ(provenance.At(1).step, 4);
  EXPECT_EQ(provenance.At(1).Get(), Value(int64_t{2}));
  EXPECT_EQ(provenance.At(3).mode, 2);
  EXPECT_EQ(provenance.At(3).step, 5);

  SymbolProvenance one;
  one.Store(0, 0, Value(int64_t{9}));
  ASSERT_EQ(one.Size(), 1);
  EXPECT_EQ(one.At(0).step, 0);
  EXPECT_FALSE(one.HasMode(1));
}

}  // namespace
