/*
 * Runs find lines through the handler, Completed, Resolve and DetermineInitialState, with a
 * FakeBlank registered as class C. The blank and the coins it makes write to one call log, which
 * shows what reached the kind and in what order. The blank passes its outcome to the coin inside
 * Find, so a test has to choose the outcome before it resolves the line.
 */
#include "basic/find.h"

#include <gtest/gtest.h>

#include "basic/basic.h"
#include "basic/kindfakes.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/dump.h"
#include "morvel/utils/log.h"

namespace basictest {
namespace {

using driverbottom::New;

class FindTest : public ::testing::Test {
 protected:
  // Members are initialized before this body runs, and calls is declared before blank, so both the
  // registered pointer and the log pointer inside the blank are valid here.
  FindTest() { w.resolver.table["C"] = blank; }

  // Passing null builds the two-token line without an instance name, which the handler accepts;
  // the name is only demanded later, by Completed.
  basic::FindAction* Line(const char* name = "thing") {
    driverbottom::Tokens toks{New<Ident>(At(0), "find"), New<Ident>(At(5), "C")};
    if (name != nullptr) toks.push_back(New<Str>(At(8), name));
    size_t before = attached.items.size();
    basic::NewFindCommandHandler(w.tools)->Handle(&attached, nullptr, toks);
    EXPECT_EQ(attached.items.size(), before + 1);
    return dynamic_cast<basic::FindAction*>(attached.items.back());
  }

  World w;
  Collect attached;
  CallLog calls;
  FakeBlank* blank = New<FakeBlank>(&calls);
};

TEST_F(FindTest, LineShapeAndChecks) {
  basic::NewFindCommandHandler(w.tools)->Handle(&attached, nullptr, {New<Ident>(At(0), "find")});
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"Find: <class-identifier> [instance-name]"});
  EXPECT_TRUE(attached.items.empty());

  w.reporter.reports.clear();
  auto* a = Line(nullptr);
  a->AddAdverb(New<Adv>(At(1, 2), "destroy"), {});
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"find cannot handle destroy\n"});
  EXPECT_EQ(w.reporter.reports[0].offset, 1);

  // Completed says nothing while the reporter has errors, so the adverb's report must be cleared
  // for the next check to see the missing name.
  w.reporter.reports.clear();
  a->Completed();
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"Find requires a name to be defined"});
  w.reporter.reports.clear();
  // A property called name fills the line's name, which is why the second Completed has nothing to
  // report.
  a->AddProperty(New<Ident>(At(1, 3), "name"), New<Str>(At(9, 3), "n"));
  a->Completed();
  EXPECT_TRUE(w.reporter.reports.empty());
  // Not a model builder nor a reality shifter: a find acts in mode 1 only.
  EXPECT_EQ(dynamic_cast<corebottom::ModelBuilder*>(a), nullptr);
  EXPECT_EQ(dynamic_cast<corebottom::RealityShifter*>(a), nullptr);
}

TEST_F(FindTest, ResolutionFindsOnceWithItsOwnIdentity) {
  auto* a = Line();
  auto* value = New<Str>(At(6, 2), "v");
  a->AddProperty(New<Ident>(At(1, 2), "path"), value);
  EXPECT_EQ(a->Resolve(w.resolver), driverbottom::MUST_BE_BOUND);
  EXPECT_EQ(calls, CallLog{"Find thing"});
  EXPECT_EQ(value->resolved, 1);  // properties are resolved before the kind sees them
  ASSERT_EQ(w.storage.ids.size(), 1u);
  EXPECT_EQ(blank->last.id, w.storage.ids[0]);
  // The identity sits at offset 8, where the name token is, not at the verb's offset 0.
  EXPECT_EQ(w.storage.ids[0]->loc->String(), "t.mrvl:1.8");
  // The line's own identity, never the FindCoin's.
  EXPECT_EQ(a->CoinId(), w.storage.ids[0]);
  // The log is unchanged: had CoinId gone to the coin, a "FindCoin.CoinId" entry would follow.
  EXPECT_EQ(calls, CallLog{"Find thing"});

  w.resolver.table["C"] = New<Str>(At(0), "x");
  std::vector<std::string> logged;
  auto previous = utils::SetLogOutput([&](std::string_view l) { logged.emplace_back(l); });
  EXPECT_EQ(Line()->Resolve(w.resolver), driverbottom::ERROR_OCCURRED);
  // The lambda refers to the local logged vector, so the previous output must be back in place
  // before that vector goes away.
  utils::SetLogOutput(previous);
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("could not make basictest.Str a Blank"), std::string::npos);
}

TEST_F(FindTest, PresenterPassesFoundValuesAndLogsMisses) {
  auto* a = Line();
  a->Resolve(w.resolver);

  RecordingPresenter found;
  a->DetermineInitialState(&found);
  EXPECT_EQ(found.calls, CallLog{"Present"});
  EXPECT_EQ(found.values[0], driverbottom::Value("found"));

  // Set before the new line is resolved, since a coin that already exists keeps its old outcome.
  blank->outcome = FindOutcome::NotFound;
  auto* missing = Line();
  missing->Resolve(w.resolver);
  RecordingPresenter none;
  std::vector<std::string> logged;
  auto previous = utils::SetLogOutput([&](std::string_view l) { logged.emplace_back(l); });
  missing->DetermineInitialState(&none);
  utils::SetLogOutput(previous);
  EXPECT_TRUE(none.calls.empty());
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("could not find thing\n"), std::string::npos);

  blank->outcome = FindOutcome::WantDestruction;
  auto* destroying = Line();
  destroying->Resolve(w.resolver);
  testhelpers::StopCatcher catcher;
  try {
    destroying->DetermineInitialState(&none);
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& s) {
    EXPECT_EQ(s.message, "surely that's an error in find?");
    EXPECT_EQ(s.status, 2);
  }
}

TEST_F(FindTest, DumpKeepsLineOrderWithTokenLocations) {
  auto* a = Line();
  // The names are added in reverse alphabetical order, so a dump that sorted them would fail the
  // comparison below.
  a->AddProperty(New<Ident>(At(1, 2), "zeta"), New<Str>(At(8, 2), "z"));
  a->AddProperty(New<Ident>(At(1, 3), "alpha"), New<Num>(At(9, 3), 2));
  a->Resolve(w.resolver);
  utils::StringWriter out;
  a->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text,
            "FindAction {\n\t_where_: t.mrvl:1.0\n\twhat: C\n\tresolved: FakeBlank\n\tnamed: thing\n"
            "\t\tt.mrvl:2.1 zeta <- z\n\t\tt.mrvl:3.1 alpha <- 2\n}\n");
  EXPECT_EQ(a->ShortDescription(), "Find[C: thing]");
  EXPECT_EQ(a->What(), "C");
}

}  // namespace
}  // namespace basictest
