/*
 * Exercises the registry through its public calls: registration and lookup, the violations that
 * stop the program, driver initialisation and name listing. Each test makes its own registry, so
 * no names carry over between them. Small fakes stand in for registered objects, drivers and
 * storage, and results are mostly compared by pointer identity.
 */
#include "registry/registry.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "morvel/testhelpers/nullstorage.h"
#include "morvel/testhelpers/stopcatcher.h"

namespace {

using driverbottom::Value;

// Has no InitMe, so the registry hands it back as it was provided.
class Thing : public driverbottom::Object {};

// A provided driver that answers a replacement when initialised, counting its calls.
class NeedsStorage : public driverbottom::InitMeI {
 public:
  explicit NeedsStorage(driverbottom::Object* replacement) : replacement_(replacement) {}
  Value InitMe(driverbottom::RuntimeStorage& storage) override {
    // The count shows whether a repeated request initialises again, and seen shows which storage
    // was passed.
    calls++;
    seen = &storage;
    return replacement_;
  }
  int calls = 0;
  driverbottom::RuntimeStorage* seen = nullptr;

 private:
  driverbottom::Object* replacement_;
};

// Only its identity matters: the registry hands it to InitMe and never calls it.
class StorageStandIn : public testhelpers::NullStorage {};

// Registry violations stop the program with status 2.
std::string StopMessage(const std::function<void()>& run) {
  // CatchStop turns the stop into a value, so one test can check several violations in a row.
  utils::Stopped stop = testhelpers::CatchStop(run);
  EXPECT_EQ(stop.status, 2) << stop.message;
  return stop.message;
}

TEST(Registry, RegisterAndFind) {
  auto* r = registry::NewRegistry();
  r->ExtensionPoint("function-defn");
  auto* thing = driverbottom::New<Thing>();
  r->Register("function-defn", "sum", thing);
  EXPECT_EQ(r->Find("function-defn", "sum").Obj(), thing);
  // An unknown name in a declared point is an ordinary absent answer; an undeclared point stops
  // instead.
  EXPECT_TRUE(r->Find("function-defn", "nobody").IsAbsent());
}

TEST(Registry, ContractViolationsStop) {
  auto* r = registry::NewRegistry();
  r->ExtensionPoint("target");
  r->Register("target", "ensure", driverbottom::New<Thing>());
  EXPECT_EQ(StopMessage([&] { r->ExtensionPoint("target"); }), "duplicate extension point target");
  // The point is looked up before the value is used, so any value will do here.
  EXPECT_EQ(StopMessage([&] { r->Register("verbs", "x", 1.0); }), "there is no extension point verbs");
  EXPECT_EQ(StopMessage([&] { r->Find("verbs", "x"); }), "there is no extension point verbs");
  // The kind of value does not matter for a duplicate: the name already has a present value, so a
  // number is refused too.
  EXPECT_EQ(StopMessage([&] { r->Register("target", "ensure", 1.0); }), "duplicate registration of target: ensure");
}

TEST(Registry, ObtainDriverInitialisesOnceWithTheStorage) {
  auto* r = registry::NewRegistry();
  // Only the registry and the storage matter to this test; the other tools are left null.
  auto* tools = driverbottom::NewTools(nullptr, r, nullptr, driverbottom::New<StorageStandIn>());
  // Must come before the first ObtainDriver, which stops when a driver needs initialising and
  // there is no storage.
  r->BindTools(tools);
  auto* replacement = driverbottom::New<Thing>();
  auto* provided = driverbottom::New<NeedsStorage>(replacement);
  r->ProvideDriver("testhelpers.TestStorer", provided);
  EXPECT_EQ(r->ObtainDriver("testhelpers.TestStorer").Obj(), replacement);
  // The second request is answered from the recorded result, so the call count below stays at 1.
  EXPECT_EQ(r->ObtainDriver("testhelpers.TestStorer").Obj(), replacement);
  EXPECT_EQ(provided->calls, 1);
  EXPECT_EQ(provided->seen, tools->Storage);
  // Providing again after the first request changes nothing.
  r->ProvideDriver("testhelpers.TestStorer", driverbottom::New<Thing>());
  EXPECT_EQ(r->ObtainDriver("testhelpers.TestStorer").Obj(), replacement);
}

TEST(Registry, ObtainDriverOfPlainOrMissingObjects) {
  auto* r = registry::NewRegistry();
  auto* plain = driverbottom::New<Thing>();
  r->ProvideDriver("plain", plain);
  EXPECT_EQ(r->ObtainDriver("plain").Obj(), plain);  // no InitMe: no tools needed
  EXPECT_TRUE(r->ObtainDriver("never").IsAbsent());
  // Asked twice to show that a miss leaves the answer absent and does not stop the program.
  EXPECT_TRUE(r->ObtainDriver("never").IsAbsent());
  // Provided later: nothing was recorded for the earlier requests.
  r->ProvideDriver("never", plain);
  EXPECT_EQ(r->ObtainDriver("never").Obj(), plain);
}

}  // namespace

TEST(Registry, ListsTheNamesOfAPointForHints) {
  registry::Registry* r = registry::NewRegistry();
  r->ExtensionPoint("blank");
  r->ExtensionPoint("empty");
  r->Register("blank", "Directory", driverbottom::New<Thing>());
  r->Register("blank", "File", driverbottom::New<Thing>());
  std::vector<std::string> names = registry::KnownNamesIn(r, "blank");
  // The registry lists names in hash order, so they are sorted before comparing.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Directory", "File"}));
  EXPECT_TRUE(registry::KnownNamesIn(r, "empty").empty());
  // Listing an undeclared point gives an empty list where Find would stop, so asking for a hint
  // cannot end the run.
  EXPECT_TRUE(registry::KnownNamesIn(r, "undeclared").empty());
}
