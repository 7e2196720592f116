#include "runtime/castmemo.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Contracts as the driver's are: abstract, deriving virtually from one root, combined in
// different orders so that the same contract sits at different distances in different types.
struct Root {
  virtual ~Root() = default;
};
struct Named : virtual Root {
  virtual int Name() const = 0;
};
struct Sized : virtual Root {
  virtual int Size() const = 0;
};
struct A : Named {
  int Name() const override { return 1; }
};
struct B : Sized, Named {
  int Name() const override { return name; }
  int Size() const override { return 2; }
  int name = 2;
};
struct C : virtual Sized, virtual Named {
  int Name() const override { return 3; }
  int Size() const override { return 3; }
  double padding[3] = {};
};
struct D : C {};  // the same contracts as C, at other distances

TEST(CastMemo, AnswersWhatDynamicCastAnswersForEveryType) {
  runtime::CastMemo<Named, Root> named;
  runtime::CastMemo<Sized, Root> sized;
  std::vector<Root*> objects;
  for (int round = 0; round < 3; round++) {  // later rounds are answered from the memo
    for (Root* object : std::vector<Root*>{new A, new B, new C, new D, new B}) objects.push_back(object);
  }
  for (int pass = 0; pass < 2; pass++) {
    for (Root* object : objects) {
      EXPECT_EQ(named(object), dynamic_cast<Named*>(object));
      EXPECT_EQ(sized(object), dynamic_cast<Sized*>(object));
      if (Named* n = named(object)) {
        EXPECT_EQ(n->Name(), dynamic_cast<Named*>(object)->Name());
      }
    }
  }
  EXPECT_EQ(named(nullptr), nullptr);
  for (Root* object : objects) delete object;
}

}  // namespace
