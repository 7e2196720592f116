#include "runtime/pointermap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "runtime/slotarray.h"

namespace {

struct Key {
  int64_t payload;
};

// Sizes around the first doublings (a table of 16 slots holds 14 entries), around the sizes
// from which slots are mapped rather than taken from the heap (a map's 8192 slots of 12 bytes
// hold 3585 entries and more, a flag table's 8192 slots of 8 bytes 7169), and a table that
// doubled many times.
const size_t kSizes[] = {0, 1, 13, 14, 15, 28, 29, 100, 3584, 3585, 7168, 7169, 20000, 100000};

// Every second key is added, so the others are misses that must walk past whole runs.
TEST(PointerMapTest, FindsEveryKeyAddedAndNoOtherAcrossGrowth) {
  for (size_t n : kSizes) {
    SCOPED_TRACE(n);
    std::vector<Key> keys(2 * n + 1);
    runtime::PointerMap<Key, int32_t> map;
    for (size_t i = 0; i < n; i++) map.FindOrAdd(&keys[2 * i], -1) = static_cast<int32_t>(i);
    ASSERT_EQ(map.Size(), n);
    for (size_t i = 0; i < n; i++) {
      int32_t* found = map.Find(&keys[2 * i]);
      ASSERT_NE(found, nullptr) << i;
      ASSERT_EQ(*found, static_cast<int32_t>(i));
      ASSERT_EQ(map.Find(&keys[2 * i + 1]), nullptr) << i;
    }
    ASSERT_EQ(map.Find(&keys[2 * n]), nullptr);
    // Adding a key again answers its value, not init, and adds nothing.
    if (n > 0) {
      EXPECT_EQ(map.FindOrAdd(&keys[0], 99), 0);
      EXPECT_EQ(map.Size(), n);
    }
  }
}

TEST(PointerMapTest, SlotsOfPointerAndInt32AreTwelveBytes) {
  EXPECT_EQ((runtime::PointerMap<Key, int32_t>::kSlotBytes), 12u);
}

TEST(PointerMapTest, DoublesOnlyPastSevenEighths) {
  struct Case {
    size_t added;
    size_t capacity;
  };
  const Case cases[] = {{0, 0}, {1, 16}, {14, 16}, {15, 32}, {28, 32}, {29, 64}, {114688, 131072}, {114689, 262144}};
  std::vector<Key> keys(114689);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.added);
    runtime::PointerMap<Key, int32_t> map;
    runtime::PointerFlags<Key> flags;
    for (size_t i = 0; i < c.added; i++) {
      map.FindOrAdd(&keys[i], 0);
      flags.Set(&keys[i], true);
    }
    EXPECT_EQ(map.Capacity(), c.capacity);
    EXPECT_EQ(flags.Capacity(), c.capacity);
  }
}

TEST(PointerFlagsTest, KeepsEachFlagAcrossGrowth) {
  for (size_t n : kSizes) {
    SCOPED_TRACE(n);
    std::vector<Key> keys(2 * n + 1);
    runtime::PointerFlags<Key> flags;
    // Key i gets the flag i % 3 == 0, then keys i % 5 == 0 have it flipped.
    for (size_t i = 0; i < n; i++) flags.Set(&keys[2 * i], i % 3 == 0);
    for (size_t i = 0; i < n; i += 5) flags.Set(&keys[2 * i], i % 3 != 0);
    ASSERT_EQ(flags.Size(), n);
    for (size_t i = 0; i < n; i++) {
      bool want = (i % 3 == 0) != (i % 5 == 0);
      ASSERT_EQ(flags.Test(&keys[2 * i]), want) << i;
      ASSERT_FALSE(flags.Test(&keys[2 * i + 1])) << i;
    }
    ASSERT_FALSE(flags.Test(&keys[2 * n]));
  }
}

// Exchange answers the flag a key had (false when new) and leaves the one given.
TEST(PointerFlagsTest, ExchangeAnswersTheFlagBefore) {
  std::vector<Key> keys(40);
  runtime::PointerFlags<Key> flags;
  for (Key& key : keys) EXPECT_FALSE(flags.Exchange(&key, true));
  for (Key& key : keys) EXPECT_TRUE(flags.Exchange(&key, false));
  for (Key& key : keys) EXPECT_FALSE(flags.Exchange(&key, true));
  for (Key& key : keys) EXPECT_TRUE(flags.Test(&key));
  EXPECT_EQ(flags.Size(), keys.size());
}

// Arrays on either side of the size from which slots are mapped start zeroed, keep what is
// written, and move whole.
TEST(SlotArrayTest, StartsZeroedAndMoves) {
  const size_t mapped = runtime::SlotArray<uint64_t>::kMapFrom / sizeof(uint64_t);
  for (size_t n : {size_t{1}, mapped - 1, mapped, 4 * mapped}) {
    SCOPED_TRACE(n);
    runtime::SlotArray<uint64_t> slots(n);
    ASSERT_EQ(slots.Size(), n);
    for (size_t i = 0; i < n; i++) ASSERT_EQ(slots[i], 0u) << i;
    for (size_t i = 0; i < n; i++) slots[i] = i + 1;
    runtime::SlotArray<uint64_t> moved = std::move(slots);
    EXPECT_TRUE(slots.Empty());
    ASSERT_EQ(moved.Size(), n);
    for (size_t i = 0; i < n; i++) ASSERT_EQ(moved[i], i + 1) << i;
    moved = runtime::SlotArray<uint64_t>(2);
    EXPECT_EQ(moved.Size(), 2u);
    EXPECT_EQ(moved[1], 0u);
  }
}

}  // namespace
