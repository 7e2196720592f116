#include "basic/coin.h"

#include <gtest/gtest.h>

#include "basic/basic.h"
#include "basic/kindfakes.h"
#include "morvel/utils/dump.h"
#include "morvel/utils/log.h"

namespace basictest {
namespace {

using driverbottom::New;

// Logs each call made on it and presents a fixed value, so a test can look for that exact value in
// storage.
class FakeCreator : public corebottom::MemoryCoinCreator {
 public:
  FakeCreator(CallLog* log, corebottom::CoinId* id) : log(log), id(id) {}
  corebottom::CoinId* CoinId() override {
    log->push_back("CoinId");
    return id;
  }
  void Create(corebottom::ValuePresenter* p) override {
    log->push_back("Create");
    p->Present(made);
  }
  const errorsink::Location* Loc() override { return nullptr; }
  std::string ShortDescription() override { return "FakeCreator"; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  CallLog* log;
  corebottom::CoinId* id;
  driverbottom::Value made = driverbottom::Value("made");
};

// Keeps the arguments of the latest Mint in last and logs the name, which shows both how often and
// with what the action minted.
class FakeMemoryCoin : public corebottom::MemoryCoin {
 public:
  explicit FakeMemoryCoin(CallLog* log) : log(log) {}
  corebottom::MemoryCoinCreator* Mint(corebottom::Tools*, const errorsink::Location* loc, corebottom::CoinId* id,
                                      const std::string& name, const corebottom::Properties& props) override {
    log->push_back("Mint " + name);
    // The final member stays null because a coin's Mint is given no teardown.
    last = {loc, id, name, props, nullptr};
    return New<FakeCreator>(log, id);
  }
  std::string ShortDescription() override { return "FakeMemoryCoin"; }
  CallLog* log;
  MintCall last;
};

// M is bound to a usable kind before each test; a test that needs another outcome replaces or
// erases that entry.
class CoinTest : public ::testing::Test {
 protected:
  CoinTest() { w.resolver.table["M"] = kind; }

  // Attaches the line "coin M 'name'" and answers its action; passing nullptr leaves the name
  // token out.
  basic::MemoryCoinAction* Line(const char* name = "c1") {
    driverbottom::Tokens toks{New<Ident>(At(0), "coin"), New<Ident>(At(5), "M")};
    if (name != nullptr) toks.push_back(New<Str>(At(8), name));
    size_t before = attached.items.size();
    basic::NewMemoryCoinCommandHandler(w.tools)->Handle(&attached, nullptr, toks);
    // Catches a line the handler refused, where back() would otherwise give an older action or
    // read an empty list.
    EXPECT_EQ(attached.items.size(), before + 1);
    return dynamic_cast<basic::MemoryCoinAction*>(attached.items.back());
  }

  World w;
  Collect attached;
  CallLog calls;
  FakeMemoryCoin* kind = New<FakeMemoryCoin>(&calls);
};

TEST_F(CoinTest, LineShapeAndChecks) {
  basic::NewMemoryCoinCommandHandler(w.tools)->Handle(
      &attached, nullptr, {New<Ident>(At(0), "coin"), New<Ident>(At(5), "M"), New<Ident>(At(7), "x")});
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"coin: <class-identifier> [instance-name]"});
  // The third token is an identifier, not a string, yet the report points at the class name at
  // offset 5 rather than at 7.
  EXPECT_EQ(w.reporter.reports[0].offset, 5);

  w.reporter.reports.clear();
  // A missing name is accepted when the line is handled; only Completed reports it.
  auto* a = Line(nullptr);
  a->AddAdverb(New<Adv>(At(1, 2), "destroy"), {});
  EXPECT_TRUE(w.reporter.reports.empty());  // dropped silently
  a->Completed();
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"ensure requires a name to be defined"});
  // A coin offers neither interface, so code that looks for one by cast passes it over.
  EXPECT_EQ(dynamic_cast<corebottom::Findable*>(a), nullptr);
  EXPECT_EQ(dynamic_cast<corebottom::CoinProvider*>(a), nullptr);
}

TEST_F(CoinTest, ResolutionOutcomes) {
  std::vector<std::string> logged;
  auto previous = utils::SetLogOutput([&](std::string_view l) { logged.emplace_back(l); });
  w.resolver.table["M"] = New<FakeBlank>(&calls);  // a Blank is not a MemoryCoin
  // The class is found but has the wrong type, so this case logs a message; the absent class below
  // does not.
  EXPECT_EQ(Line()->Resolve(w.resolver), driverbottom::ERROR_OCCURRED);
  w.resolver.table.erase("M");
  EXPECT_EQ(Line()->Resolve(w.resolver), driverbottom::ERROR_OCCURRED);  // the resolver reported; no log
  utils::SetLogOutput(previous);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("could not make basictest.FakeBlank a MemoryCoin"), std::string::npos);
  // The fakes share this log, so an empty one proves that neither failure reached a Mint.
  EXPECT_TRUE(calls.empty());

  w.resolver.table["M"] = kind;
  auto* a = Line();
  auto* value = New<Str>(At(6, 2), "v");
  a->AddProperty(New<Ident>(At(1, 2), "size"), value);
  EXPECT_EQ(a->Resolve(w.resolver), driverbottom::MUST_BE_BOUND);
  EXPECT_EQ(calls, CallLog{"Mint c1"});
  // The property value was resolved exactly once.
  EXPECT_EQ(value->resolved, 1);
  // The id takes the location of the instance name at offset 8, not that of the verb at 0.
  EXPECT_EQ(kind->last.id->Loc()->String(), "t.mrvl:1.8");
}

TEST_F(CoinTest, CreateBindsToTheCreatorsIdentityAfterThePresenter) {
  auto* a = Line();
  a->Resolve(w.resolver);
  // Drops the "Mint c1" entry, leaving just what Create causes.
  calls.clear();
  w.storage.mode = corebottom::DETERMINE_DESIRED_MODE;
  RecordingPresenter assign;
  a->Create(&assign);
  // The id is read before Create runs, because the wrapping presenter needs it to know where to
  // store the value.
  EXPECT_EQ(calls, (CallLog{"CoinId", "Create"}));
  EXPECT_EQ(assign.calls, CallLog{"Present"});
  EXPECT_EQ(w.storage.GetCoin(kind->last.id, corebottom::DETERMINE_DESIRED_MODE), driverbottom::Value("made"));
  // The value is stored for the current mode alone; a lookup under the initial mode finds none.
  EXPECT_FALSE(w.storage.HasCoin(kind->last.id, corebottom::DETERMINE_INITIAL_MODE));
}

TEST_F(CoinTest, DumpSortsProperties) {
  auto* a = Line();
  a->AddProperty(New<Ident>(At(1, 2), "b"), New<Str>(At(6, 2), "bee"));
  a->AddProperty(New<Ident>(At(1, 3), "a"), New<Num>(At(6, 3), 1));
  utils::StringWriter out;
  a->DumpTo(*utils::NewIndentWriter(out));
  // Never resolved, so the class shows as not-resolved. The properties were added as b, a and
  // print as a, b.
  EXPECT_EQ(out.text,
            "MemoryCoinAction {\n\t_where_: t.mrvl:1.0\n\twhat: M\n\tnot-resolved: M\n\tnamed: c1\n"
            "\tadditional properties:\n\t\ta <- 1\n\t\tb <- bee\n}\n");
  EXPECT_EQ(a->ShortDescription(), "Ensure[M: c1]");
}

}  // namespace
}  // namespace basictest
