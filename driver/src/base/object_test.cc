// Capability tests answer what dynamic_cast answers, however often they are asked and however
// many dynamic types they see; the arena hands out aligned, separate room.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>
#include <vector>

#include "morvel/driverbottom/object.h"

namespace {

using driverbottom::Cast;
using driverbottom::Object;

// Contracts in the driver's style: abstract, deriving virtually from Object.
class Left : public virtual Object {
 public:
  virtual int L() = 0;
};
class Right : public virtual Object {
 public:
  virtual int R() = 0;
};
class Both : public virtual Left, public virtual Right {};

class onlyLeft : public Left {
 public:
  int L() override { return 1; }
};
class leftAndRight : public Left, public Right {
 public:
  int L() override { return 2; }
  int R() override { return 3; }
};
// Padding before the contracts moves the subobjects to other offsets than leftAndRight's.
class padded {
 public:
  virtual ~padded() = default;
  char pad[40] = {};
};
class paddedBoth : public padded, public Both {
 public:
  int L() override { return 4; }
  int R() override { return 5; }
};

// Every question asked twice (the second answer comes from what the first remembered), from
// several objects of each type and through each static type a caller may hold.
TEST(Cast, AnswersWhatDynamicCastAnswers) {
  std::vector<Object*> objects;
  for (int i = 0; i < 3; i++) {
    objects.push_back(driverbottom::New<onlyLeft>());
    objects.push_back(driverbottom::New<leftAndRight>());
    objects.push_back(driverbottom::New<paddedBoth>());
  }
  for (int round = 0; round < 2; round++) {
    for (Object* o : objects) {
      EXPECT_EQ(Cast<Left>(o), dynamic_cast<Left*>(o));
      EXPECT_EQ(Cast<Right>(o), dynamic_cast<Right*>(o));
      EXPECT_EQ(Cast<Both>(o), dynamic_cast<Both*>(o));
      EXPECT_EQ(Cast<padded>(o), dynamic_cast<padded*>(o));
      Left* left = dynamic_cast<Left*>(o);
      EXPECT_EQ(Cast<Right>(left), dynamic_cast<Right*>(left));
      EXPECT_EQ(Cast<Both>(left), dynamic_cast<Both*>(left));
      const Left* constLeft = left;
      EXPECT_EQ(Cast<const Right>(constLeft), dynamic_cast<const Right*>(constLeft));
      if (Right* right = Cast<Right>(left)) {
        EXPECT_EQ(right->R(), dynamic_cast<Right*>(o)->R());
      }
    }
  }
  Left* none = nullptr;
  EXPECT_EQ(Cast<Right>(none), nullptr);
}

// More dynamic types than a table remembers: the ones it cannot keep are still answered right.
template <int N>
class numbered : public Left, public Right {
 public:
  int L() override { return N; }
  int R() override { return -N; }
};
template <int... N>
std::vector<Left*> manyTypes(std::integer_sequence<int, N...>) {
  return {driverbottom::New<numbered<N>>()..., driverbottom::New<onlyLeft>()};
}

TEST(Cast, ManyDynamicTypes) {
  const std::vector<Left*> lefts = manyTypes(std::make_integer_sequence<int, 150>());
  for (int round = 0; round < 2; round++) {
    for (Left* left : lefts) {
      Right* right = Cast<Right>(left);
      ASSERT_EQ(right, dynamic_cast<Right*>(left)) << left->L();
      if (right != nullptr) {
        EXPECT_EQ(right->R(), -left->L());
      }
    }
  }
}

TEST(Cast, ConcurrentFirstQuestions) {
  std::vector<Left*> lefts = manyTypes(std::make_integer_sequence<int, 40>());
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 50; round++) {
        for (Left* left : lefts) {
          if (Cast<Both>(left) != dynamic_cast<Both*>(left) || Cast<Right>(left) != dynamic_cast<Right*>(left)) {
            wrong[static_cast<size_t>(t)]++;
          }
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
}

struct alignas(64) overAligned {
  char bytes[64];
};
struct odd {
  char bytes[37];
};
struct big {
  char bytes[200000];
};

TEST(Arena, AlignedAndSeparate) {
  std::vector<std::pair<char*, size_t>> made;
  for (int i = 0; i < 2000; i++) {
    auto* small = driverbottom::New<std::pair<int, char>>(i, static_cast<char>(i));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(small) % alignof(std::pair<int, char>), 0u);
    made.emplace_back(reinterpret_cast<char*>(small), sizeof *small);
    auto* aligned = driverbottom::New<overAligned>();
    EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
    made.emplace_back(aligned->bytes, sizeof aligned->bytes);
    auto* unaligned = driverbottom::New<odd>();
    made.emplace_back(unaligned->bytes, sizeof unaligned->bytes);
  }
  auto* huge = driverbottom::New<big>();
  made.emplace_back(huge->bytes, sizeof huge->bytes);
  // Fill every object with its own byte, then check that no other object wrote over it.
  for (size_t k = 0; k < made.size(); k++) std::memset(made[k].first, static_cast<int>(k % 251), made[k].second);
  for (size_t k = 0; k < made.size(); k++) {
    for (size_t b = 0; b < made[k].second; b++) {
      ASSERT_EQ(static_cast<unsigned char>(made[k].first[b]), k % 251) << "object " << k << " byte " << b;
    }
  }
}

}  // namespace
