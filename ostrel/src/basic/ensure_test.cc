#include "basic/ensure.h"

#include <gtest/gtest.h>

#include "basic/basic.h"
#include "basic/kindfakes.h"
#include "morvel/utils/dump.h"
#include "morvel/utils/log.h"

namespace basictest {
namespace {

using driverbottom::New;

// Binds C to the fake kind for each test; tests of failed resolution overwrite or erase that
// entry.
class EnsureTest : public ::testing::Test {
 protected:
  EnsureTest() { w.resolver.table["C"] = blank; }

  // An ensure line "ensure C ['name']" attached to a collector.
  basic::EnsureAction* Line(const char* name = "site") {
    driverbottom::Tokens toks{New<Ident>(At(0), "ensure"), New<Ident>(At(7), "C")};
    if (name != nullptr) toks.push_back(New<Str>(At(10), name));
    // Compared with the size afterwards, since several tests attach more than one line to the same
    // collector.
    size_t before = attached.items.size();
    basic::NewEnsureCommandHandler(w.tools)->Handle(&attached, nullptr, toks);
    EXPECT_EQ(attached.items.size(), before + 1);
    return dynamic_cast<basic::EnsureAction*>(attached.items.back());
  }

  void TearDownAdverb(basic::EnsureAction* a, const char* mode = "preserve") {
    a->AddAdverb(New<Adv>(At(1, 2), "teardown"), {New<Ident>(At(11, 2), mode)});
  }

  World w;
  Collect attached;
  CallLog calls;
  FakeBlank* blank = New<FakeBlank>(&calls);
};

// Each malformed line gives the usage text as its one report, and the handler attaches no action
// for it.
TEST_F(EnsureTest, BadLinesAreReportedAndNothingIsAttached) {
  struct Case {
    driverbottom::Tokens tokens;
    // Where the report must point: 0 is the verb, for a wrong number of tokens, and 7 is the class
    // name, for a token of the wrong type.
    int offset;
  } cases[] = {
      {{New<Ident>(At(0), "ensure")}, 0},
      {{New<Ident>(At(0), "ensure"), New<Ident>(At(7), "C"), New<Str>(At(10), "a"), New<Str>(At(14), "b")}, 0},
      {{New<Ident>(At(0), "ensure"), New<Str>(At(7), "C")}, 7},
      // A bad instance name is reported at the class name.
      {{New<Ident>(At(0), "ensure"), New<Ident>(At(7), "C"), New<Num>(At(9), 5)}, 7},
  };
  for (auto& c : cases) {
    // Cleared for each case, so the count of one below belongs to this case alone.
    w.reporter.reports.clear();
    basic::NewEnsureCommandHandler(w.tools)->Handle(&attached, nullptr, c.tokens);
    ASSERT_EQ(w.reporter.reports.size(), 1u);
    EXPECT_EQ(w.reporter.reports[0].message, "ensure: <class-identifier> [instance-name]");
    EXPECT_EQ(w.reporter.reports[0].offset, c.offset);
  }
  EXPECT_TRUE(attached.items.empty());
}

// The name may come from the third token or from a name property, but only once and only as a
// string.
TEST_F(EnsureTest, NamePropertyRules) {
  auto* a = Line(nullptr);
  auto* name = New<Str>(At(8, 2), "from-prop");
  a->AddProperty(New<Ident>(At(1, 2), "name"), New<Num>(At(9, 2), 3));
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"name must be a string"});
  EXPECT_EQ(w.reporter.reports[0].offset, 9);
  a->AddProperty(New<Ident>(At(1, 3), "name"), name);
  EXPECT_EQ(a->ShortDescription(), "Ensure[C: from-prop]");
  a->AddProperty(New<Ident>(At(2, 4), "name"), New<Str>(At(8, 4), "again"));
  EXPECT_EQ(w.reporter.reports.back().message, "duplicate definition of name");
  // Points at the repeated property's own name at offset 2, not at its value at 8.
  EXPECT_EQ(w.reporter.reports.back().offset, 2);
  // The duplicate was reported and dropped; the first name stands.
  EXPECT_EQ(a->ShortDescription(), "Ensure[C: from-prop]");

  // The third token counts as a name too.
  auto* b = Line("site");
  b->AddProperty(New<Ident>(At(3, 5), "name"), New<Str>(At(8, 5), "other"));
  EXPECT_EQ(w.reporter.reports.back().message, "duplicate definition of name");
}

TEST_F(EnsureTest, RepeatedPropertyKeepsTheFirst) {
  auto* a = Line();
  auto* first = New<Str>(At(6, 2), "one");
  a->AddProperty(New<Ident>(At(1, 2), "path"), first);
  a->AddProperty(New<Ident>(At(1, 3), "path"), New<Str>(At(6, 3), "two"));
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"duplicate definition of path"});
  // Both lines use offset 1 for the property, so this shows the name was blamed rather than the
  // value at 6.
  EXPECT_EQ(w.reporter.reports[0].offset, 1);
  TearDownAdverb(a);
  a->Resolve(w.resolver);
  ASSERT_EQ(blank->last.props.size(), 1u);
  // Compares pointers: the kind receives the very object given first, not an equal one.
  EXPECT_EQ(blank->last.props[0].Value, first);
}

TEST_F(EnsureTest, Adverbs) {
  auto* a = Line();
  EXPECT_FALSE(a->ShouldDestroy());
  // The extra token draws no report, as the first report seen in this test is the one for the
  // unknown adverb below.
  a->AddAdverb(New<Adv>(At(1, 2), "destroy"), {New<Ident>(At(10, 2), "ignored")});
  EXPECT_TRUE(a->ShouldDestroy());
  a->AddAdverb(New<Adv>(At(1, 3), "sometimes"), {});
  ASSERT_EQ(w.reporter.Messages(), std::vector<std::string>{"there is no adverb sometimes"});
  EXPECT_EQ(w.reporter.reports[0].loc->String(), "t.mrvl:3.1");

  TearDownAdverb(a, "preserve");
  a->Resolve(w.resolver);
  ASSERT_NE(blank->last.teardown, nullptr);
  // The mode reaches the kind as the word written; the action does not interpret it.
  EXPECT_EQ(blank->last.teardown->Mode(), "preserve");
}

// A bad teardown line is a script error reported at the offending token; reading goes on.
TEST_F(EnsureTest, BadTeardownLinesAreReportedNotStopped) {
  struct Case {
    driverbottom::Tokens after;
    // The expected location: the adverb when no token follows, the second token when there are
    // two, and the sole token when it is not an identifier.
    std::string where;
  } cases[] = {
      {{}, "t.mrvl:2.1"},
      {{New<Ident>(At(11, 2), "a"), New<Ident>(At(13, 2), "b")}, "t.mrvl:2.13"},
      {{New<Str>(At(11, 2), "preserve")}, "t.mrvl:2.11"},
      {{New<Num>(At(11, 2), 3)}, "t.mrvl:2.11"},
  };
  for (auto& c : cases) {
    w.reporter.reports.clear();
    // A new action for each case, so no teardown state carries over from the one before.
    auto* a = Line();
    a->AddAdverb(New<Adv>(At(1, 2), "teardown"), c.after);
    ASSERT_EQ(w.reporter.Messages(), std::vector<std::string>{"invalid tokens"});
    EXPECT_EQ(w.reporter.reports[0].loc->String(), c.where);
  }

  w.reporter.reports.clear();
  auto* a = Line();
  TearDownAdverb(a, "first");
  // Well formed on its own, so it is refused only because a strategy is already set.
  a->AddAdverb(New<Adv>(At(1, 3), "teardown"), {New<Ident>(At(11, 3), "second")});
  ASSERT_EQ(w.reporter.Messages(), std::vector<std::string>{"duplicate teardown"});
  EXPECT_EQ(w.reporter.reports[0].loc->String(), "t.mrvl:3.1");
  w.reporter.reports.clear();
  a->Resolve(w.resolver);
  // Resolution still works after the report, and the kind is given the first strategy.
  EXPECT_EQ(blank->last.teardown->Mode(), "first");
}

TEST_F(EnsureTest, CompletedChecksNameAndTeardownOnlyWithoutEarlierErrors) {
  // Lacks both parts, so both reports appear, the name's first.
  Line(nullptr)->Completed();
  EXPECT_EQ(w.reporter.Messages(), (std::vector<std::string>{"ensure requires a name to be defined",
                                                             "ensure requires a teardown strategy to be declared"}));
  EXPECT_EQ(w.reporter.reports[0].loc->String(), "t.mrvl:1.0");

  w.reporter.reports.clear();
  auto* named = Line();
  TearDownAdverb(named);
  named->Completed();
  EXPECT_TRUE(w.reporter.reports.empty());

  // Makes the reporter claim an earlier error; the same incomplete line then yields no reports.
  w.reporter.earlier = true;
  Line(nullptr)->Completed();
  EXPECT_TRUE(w.reporter.reports.empty());
}

// Covers a class of the wrong type and then an absent one. Both give ERROR_OCCURRED and log a line
// each.
TEST_F(EnsureTest, ClassThatIsNotABlankFailsWithoutCallingAKind) {
  std::vector<std::string> logged;
  auto previous = utils::SetLogOutput([&](std::string_view l) { logged.emplace_back(l); });
  w.resolver.table["C"] = New<Str>(At(0), "not a blank");
  auto* a = Line();
  EXPECT_EQ(a->Resolve(w.resolver), driverbottom::ERROR_OCCURRED);
  // Resolving the same action again works here because the first failure left nothing minted
  // behind.
  w.resolver.table.erase("C");
  EXPECT_EQ(a->Resolve(w.resolver), driverbottom::ERROR_OCCURRED);
  utils::SetLogOutput(previous);
  ASSERT_EQ(logged.size(), 2u);
  EXPECT_NE(logged[0].find("could not make basictest.Str a Blank"), std::string::npos) << logged[0];
  EXPECT_NE(logged[1].find("could not make <nil> a Blank"), std::string::npos) << logged[1];
  EXPECT_TRUE(calls.empty());
  // No id was taken either, because the class is checked before storage is asked for one.
  EXPECT_TRUE(w.storage.ids.empty());
  // Nothing was minted, so the phases have nothing to call.
  RecordingPresenter p;
  a->DetermineInitialState(&p);
  a->UpdateReality();
  EXPECT_EQ(a->CoinId(), nullptr);
  EXPECT_TRUE(calls.empty());
}

// Follows one good line into Mint and checks each argument that came from the script.
TEST_F(EnsureTest, ResolutionMintsOnceWithResolvedProperties) {
  auto* a = Line("site");
  auto* value = New<Str>(At(6, 2), "v");
  a->AddProperty(New<Ident>(At(1, 2), "path"), value);
  TearDownAdverb(a);
  EXPECT_EQ(a->Resolve(w.resolver), driverbottom::MAY_BE_BOUND);
  EXPECT_EQ(calls, CallLog{"Mint site"});
  // Counts how often the value was resolved: exactly once, though it is also passed on to the
  // kind.
  EXPECT_EQ(value->resolved, 1);
  EXPECT_EQ(blank->last.loc, a->Loc());
  // The kind is given the location of the line, offset 0, while the id below carries that of the
  // name, offset 10.
  EXPECT_EQ(blank->last.loc->String(), "t.mrvl:1.0");
  ASSERT_EQ(w.storage.ids.size(), 1u);
  EXPECT_EQ(blank->last.id, w.storage.ids[0]);
  EXPECT_EQ(w.storage.ids[0]->loc->String(), "t.mrvl:1.10");  // the instance name
}

// Runs all phases with and without the destroy mark. The kind's calls are the same in both rounds;
// just the presenter's calls and ShouldDestroy differ.
TEST_F(EnsureTest, PhasesForwardToTheEnsurable) {
  for (bool marked : {false, true}) {
    calls.clear();
    auto* a = Line();
    TearDownAdverb(a);
    if (marked) a->AddAdverb(New<Adv>(At(1, 3), "destroy"), {});
    a->Resolve(w.resolver);
    RecordingPresenter initial, desired;
    // Logged by the fake as well, which is why CoinId appears between the mint and the first phase
    // below.
    EXPECT_EQ(a->CoinId(), blank->last.id);
    a->DetermineInitialState(&initial);
    a->DetermineDesiredState(&desired);
    a->UpdateReality();
    a->TearDown();
    EXPECT_EQ(calls, (CallLog{"Mint site", "CoinId", "DetermineInitialState", "DetermineDesiredState", "UpdateReality",
                              "TearDown"}));
    CallLog expectInitial{"Present"};
    if (marked) expectInitial.push_back("WantDestruction t.mrvl:3.1");
    EXPECT_EQ(initial.calls, expectInitial);
    // The mark has no effect on the desired state, so this holds in both rounds.
    EXPECT_EQ(desired.calls, CallLog{"Present"});
    EXPECT_EQ(a->ShouldDestroy(), marked);
  }
}

TEST_F(EnsureTest, DumpSortsProperties) {
  auto* a = Line("site");
  // Added as zeta, alpha, mid so that neither insertion order nor its reverse gives the sorted
  // result.
  a->AddProperty(New<Ident>(At(1, 2), "zeta"), New<Str>(At(8, 2), "z"));
  a->AddProperty(New<Ident>(At(1, 3), "alpha"), New<Str>(At(9, 3), "a"));
  a->AddProperty(New<Ident>(At(1, 4), "mid"), New<Num>(At(7, 4), 2.5));
  utils::StringWriter out;
  // Dumped before Resolve and again after it, to compare the two forms of one action.
  a->DumpTo(*utils::NewIndentWriter(out));
  TearDownAdverb(a);
  a->Resolve(w.resolver);
  utils::StringWriter resolvedOut;
  a->DumpTo(*utils::NewIndentWriter(resolvedOut));
  // Shared by both expected texts. Each value keeps its own location, so alpha shows 3.9 although
  // it prints first.
  const char* props =
      "\tadditional properties:\n"
      "\t\talpha:\n"
      "\t\t\tLit {\n\t\t\t\t_where_: t.mrvl:3.9\n\t\t\t\ta\n\t\t\t}\n"
      "\t\tmid:\n"
      "\t\t\tLit {\n\t\t\t\t_where_: t.mrvl:4.7\n\t\t\t\t2.5\n\t\t\t}\n"
      "\t\tzeta:\n"
      "\t\t\tLit {\n\t\t\t\t_where_: t.mrvl:2.8\n\t\t\t\tz\n\t\t\t}\n"
      "}\n";
  EXPECT_EQ(out.text, std::string("EnsureAction {\n\t_where_: t.mrvl:1.0\n\twhat: C\n\tnot-resolved: C\n"
                                  "\tnamed: site\n") +
                          props);
  // Only the class line changes, from not-resolved: C to resolved: FakeBlank. The teardown added
  // in between is not printed.
  EXPECT_EQ(
      resolvedOut.text,
      std::string("EnsureAction {\n\t_where_: t.mrvl:1.0\n\twhat: C\n\tresolved: FakeBlank\n\tnamed: site\n") + props);
}

}  // namespace
}  // namespace basictest
