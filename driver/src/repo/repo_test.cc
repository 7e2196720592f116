/*
 * Exercises the repository's scope tree, symbol tables and traversal, and the resolution pass that
 * looks names up through them. Small fakes take the place of the collaborators: definitions that
 * may own a scope, identifiers, a recall backed by a map, a reporter that records messages, and a
 * form that resolves a list of names. The tests share one fixture that collects log lines. They
 * follow the order of a real run: AtLevel opens a scope for a line, symbols are introduced, forms
 * are attached, and ResolveAll comes last.
 */
#include "repo/repo.h"

#include <gtest/gtest.h>

#include <map>

#include "morvel/testhelpers/stopcatcher.h"
#include "registry/known_names.h"

namespace {

using driverbottom::Describable;
using driverbottom::Value;

// A definition that can own a scope.
class Def : public driverbottom::Describable, public driverbottom::HasScope {
 public:
  explicit Def(driverbottom::Scope* owned = nullptr) : owned_(owned) {}
  // With no location, a definition is passed over by the search for where a name is defined
  // elsewhere, which needs a place to print.
  const driverbottom::Location* Loc() override { return nullptr; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  std::string ShortDescription() override { return "def"; }
  // Traversal descends through this answer: null makes the definition a leaf, while a scope has
  // its own symbols visited right after the definition.
  driverbottom::Scope* Scope() override { return owned_; }

 private:
  driverbottom::Scope* owned_;
};

// String() puts an @ before the id and Id() does not, so a test can tell the log line, which
// formats the identifier itself, from the report, which carries the bare id.
class Ident : public driverbottom::Identifier {
 public:
  explicit Ident(std::string id) : id_(std::move(id)) {}
  // The address of the identifier's own member is unique to it, which lets a test compare pointers
  // to prove that a report points at the right use.
  const driverbottom::Location* Loc() override { return &loc_; }
  std::string String() const override { return "@" + id_; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  std::string ShortDescription() override { return id_; }
  std::string Id() override { return id_; }

 private:
  std::string id_;
  driverbottom::Location loc_;
};

class Kinds : public driverbottom::Recall {
 public:
  // Resolution may ask for kinds only under the point "blank", so another point fails the test. An
  // unknown name gives an absent Value, which the searcher takes as "not a kind".
  Value Find(const std::string& point, const std::string& name) override {
    EXPECT_EQ(point, "blank");
    auto found = kinds.find(name);
    return found == kinds.end() ? Value() : found->second;
  }
  Value ObtainDriver(const std::string&) override { return Value(); }
  std::map<std::string, Value> kinds;
};

// Keeps formatted messages in the order they arrive. Only ReportAtf also records a location, so
// where[i] belongs to lines[i] only as long as the other two reporting methods have not been
// called.
class Reports : public errorsink::ErrorRepI {
 public:
  void At(errorsink::LineLoc*) override {}
  bool HasErrors() override { return !lines.empty(); }
  void Report(int, const std::string& message) override { lines.push_back(message); }
  void ReportAtf(const errorsink::Location* at, std::string_view format, const utils::Args& args) override {
    lines.push_back(utils::Sprintf(format, args));
    where.push_back(at);
  }
  void Reportf(int, std::string_view format, const utils::Args& args) override {
    lines.push_back(utils::Sprintf(format, args));
  }
  std::vector<std::string> lines;
  std::vector<const errorsink::Location*> where;
};

// Base of both suites through the aliases Repository and Resolution. The log hook captures this,
// so TearDown must put the previous output back before the fixture is destroyed, or a later log
// line would write into a dead vector.
class QuietLog : public testing::Test {
 protected:
  void SetUp() override {
    // Cuts the first 20 characters so that expectations compare only the text after them. substr
    // throws when a line is shorter than that, so each logged line has to carry the full prefix.
    previous_ = utils::SetLogOutput([this](std::string_view line) { logged.emplace_back(line.substr(20)); });
  }
  void TearDown() override { utils::SetLogOutput(previous_); }
  std::vector<std::string> logged;

 private:
  utils::LogOutput previous_;
};

using Repository = QuietLog;

TEST_F(Repository, StackFollowsLevels) {
  auto* repo = repo::NewRepository();
  driverbottom::Scope* top = repo->TopScope();
  EXPECT_EQ(top->Name(), "{}");
  auto* s1 = repo->AtLevel(0);
  // CurrentScope answers the scope around the newest one, not the newest itself: after AtLevel(0)
  // that is still the top, and after AtLevel(1) it is s1.
  EXPECT_EQ(repo->CurrentScope(), top);
  auto* s2 = repo->AtLevel(1);
  EXPECT_EQ(repo->CurrentScope(), s1);
  auto* s3 = repo->AtLevel(1);
  EXPECT_EQ(repo->CurrentScope(), s1);
  auto* s4 = repo->AtLevel(0);
  EXPECT_EQ(repo->CurrentScope(), top);
  auto* r1 = static_cast<repo::RepoScope*>(s1);
  // s2 and s3 were both opened at level 1 under s1, so they are siblings: the second closed the
  // first instead of nesting in it.
  EXPECT_EQ(r1->Inners(),
            (std::vector<repo::RepoScope*>{static_cast<repo::RepoScope*>(s2), static_cast<repo::RepoScope*>(s3)}));
  EXPECT_EQ(static_cast<repo::RepoScope*>(s4)->Parent(), top);
  EXPECT_EQ(s2->Name(), "undefined");
  // Scopes nested in a scope that is open again after a deeper one closed, and in the top.
  auto* s5 = repo->AtLevel(1);
  // s6 nests in s5. The next call, at level 1, closes both and returns to s4, whose chain has to
  // go on after s5, giving {s5, s7}.
  auto* s6 = repo->AtLevel(2);
  auto* s7 = repo->AtLevel(1);
  auto inners = [](driverbottom::Scope* scope) { return static_cast<repo::RepoScope*>(scope)->Inners(); };
  auto scopes = [](std::vector<driverbottom::Scope*> all) {
    std::vector<repo::RepoScope*> out;
    for (auto* scope : all) out.push_back(static_cast<repo::RepoScope*>(scope));
    return out;
  };
  EXPECT_EQ(inners(s4), scopes({s5, s7}));
  EXPECT_EQ(inners(s5), scopes({s6}));
  EXPECT_EQ(inners(s6), scopes({}));
  EXPECT_EQ(inners(top), scopes({s1, s4}));
  EXPECT_EQ(inners(s1), scopes({s2, s3}));
}

TEST_F(Repository, LevelDeeperThanTheStackNestsUnderTheDeepestScope) {
  auto* repo = repo::NewRepository();
  auto* s1 = repo->AtLevel(0);
  // Only the top and s1 are open, so level 5 has no direct parent. The new scope goes under s1,
  // without filler scopes for the levels skipped.
  auto* deep = repo->AtLevel(5);
  EXPECT_EQ(static_cast<repo::RepoScope*>(deep)->Parent(), s1);
  EXPECT_EQ(repo->CurrentScope(), s1);
}

TEST_F(Repository, IntroduceFindAndHide) {
  auto* repo = repo::NewRepository();
  auto* top = repo->TopScope();
  Def a, b, c;
  ASSERT_FALSE(top->IntroduceSymbol("x", &a));
  auto* line = repo->AtLevel(0);
  auto* nested = repo->AtLevel(1);
  EXPECT_EQ(nested->FindDefinition("x"), &a);
  // The same name may be defined again in an inner scope. From there inward it hides the outer
  // definition, while a look-up from the top still finds the first.
  ASSERT_FALSE(line->IntroduceSymbol("x", &b));
  EXPECT_EQ(nested->FindDefinition("x"), &b);
  EXPECT_EQ(top->FindDefinition("x"), &a);
  EXPECT_EQ(nested->FindDefinition("y"), nullptr);

  // Within one scope a second definition is refused: the error is both returned and logged, and
  // the first definition stays.
  driverbottom::Error dup = top->IntroduceSymbol("x", &c);
  EXPECT_EQ(dup.Text(), "duplicate definition of x");
  EXPECT_EQ(top->FindDefinition("x"), &a);
  EXPECT_EQ(logged, std::vector<std::string>{"duplicate definition of x\n"});
  // GetDefinition does not search the scopes, so even a name held by the top scope gives null
  // here.
  EXPECT_EQ(repo->GetDefinition("x"), nullptr);
}

// Many names in one scope (as a target holds): each is found after the index has grown many
// times, a null definition can be filled in later, a second definition is refused, and a
// traversal visits them in the order they were introduced.
TEST_F(Repository, ManySymbolsInOneScope) {
  auto* repo = repo::NewRepository();
  driverbottom::Scope* scope = repo->AtLevel(0);
  // 1025 entries are four chunks of 256 and one more: the first chunk fills, then three later
  // ones, and v1024 sits alone in the last at index 1024 / 256 - 1 = 3, offset 0. The vector is
  // sized once, so the addresses handed out stay valid.
  std::vector<Def> defs(1025);
  for (size_t i = 0; i < defs.size(); i++) {
    ASSERT_FALSE(scope->IntroduceSymbol("v" + std::to_string(i), i == 7 ? nullptr : &defs[i]));
  }
  for (size_t i = 0; i < defs.size(); i++) {
    EXPECT_EQ(scope->FindDefinition("v" + std::to_string(i)), i == 7 ? nullptr : &defs[i]) << i;
  }
  EXPECT_EQ(scope->FindDefinition("v1025"), nullptr);
  EXPECT_EQ(scope->FindDefinition(""), nullptr);
  // v7 was introduced with a null definition, so this call fills its entry instead of counting as
  // a duplicate. v500 already has one and is refused.
  EXPECT_FALSE(scope->IntroduceSymbol("v7", &defs[7]));
  EXPECT_EQ(scope->FindDefinition("v7"), &defs[7]);
  EXPECT_EQ(scope->IntroduceSymbol("v500", &defs[0]).Text(), "duplicate definition of v500");
  EXPECT_EQ(scope->FindDefinition("v500"), &defs[500]);

  struct Order : driverbottom::RepositoryTraverser {
    void Visit(const driverbottom::SymbolName& name, Describable*) override { names.push_back(name); }
    std::vector<std::string> names;
  } order;
  scope->Traverse(order);
  ASSERT_EQ(order.names.size(), defs.size());
  // v7 is still visited at position 7 although its definition came last, since filling an entry
  // does not move it.
  for (size_t i = 0; i < defs.size(); i++) EXPECT_EQ(order.names[i], "v" + std::to_string(i));
}

TEST_F(Repository, ListenersHearFilesAndSymbolsInOrder) {
  struct Listener : driverbottom::SymbolListener {
    // Both listeners append to one shared vector, so the test sees how their calls interleave:
    // each event reaches listener 1 and then listener 2 before the next event.
    Listener(std::string tag, std::vector<std::string>& heard) : tag(std::move(tag)), heard(heard) {}
    void ReadingFile(const std::string& name) override { heard.push_back(tag + " file " + name); }
    void Symbol(driverbottom::Scope* scope, const std::string& name, Describable*) override {
      heard.push_back(tag + " " + scope->Name() + " " + name);
    }
    std::string tag;
    std::vector<std::string>& heard;
  };
  std::vector<std::string> heard;
  Listener one("1", heard), two("2", heard);
  auto* repo = repo::NewRepository();
  repo->AddSymbolListener(&one);
  repo->AddSymbolListener(&two);
  repo->ReadingFile("a.mrvl");
  Def d;
  ASSERT_FALSE(repo->TopScope()->IntroduceSymbol("x", &d));
  // The refused duplicate must not be announced, so the list below holds a single "x" per
  // listener.
  EXPECT_FALSE(repo->TopScope()->IntroduceSymbol("x", &d).Text().empty());
  EXPECT_EQ(heard, (std::vector<std::string>{"1 file a.mrvl", "2 file a.mrvl", "1 {} x", "2 {} x"}));
}

TEST_F(Repository, ScopeNamesNestAndAreGivenOnce) {
  testhelpers::StopCatcher catcher;
  auto* repo = repo::NewRepository();
  auto* web = repo->AtLevel(0);
  web->MakeName("web");
  EXPECT_EQ(web->Name(), "{}:{web}");
  auto* inner = repo->AtLevel(1);
  inner->MakeName("inner");
  EXPECT_EQ(inner->Name(), "{}:{web}:{inner}");
  try {
    // A scope takes a name once. The second attempt is expected to stop the program, which shows
    // up here as a Stopped exception while the catcher is in place; FAIL is reached only if
    // MakeName returns.
    web->MakeName("other");
    FAIL();
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.status, 1);
    EXPECT_EQ(stop.message, "changing scope name from {}:{web} to other\n");
  }
}

TEST_F(Repository, TraverseDescendsIntoOwnedScopesDepthFirst) {
  testhelpers::StopCatcher catcher;
  auto* repo = repo::NewRepository();
  auto* targetScope = repo->AtLevel(0);
  Def inner, target(targetScope), plain;
  // v is introduced before web but visited after it: the order follows ownership, web first, then
  // the scope web owns, then its sibling z.
  ASSERT_FALSE(targetScope->IntroduceSymbol("v", &inner));
  ASSERT_FALSE(repo->TopScope()->IntroduceSymbol("web", &target));
  ASSERT_FALSE(repo->TopScope()->IntroduceSymbol("z", &plain));
  struct Visits : driverbottom::RepositoryTraverser {
    void Visit(const std::string& name, Describable*) override { names.push_back(name); }
    std::vector<std::string> names;
  } visits;
  repo->Traverse(visits);
  EXPECT_EQ(visits.names, (std::vector<std::string>{"web", "v", "z"}));

  Def self(targetScope);
  // This definition owns the very scope that holds it, so a descent would never end. The traversal
  // has to stop instead.
  ASSERT_FALSE(targetScope->IntroduceSymbol("self", &self));
  EXPECT_THROW(repo->Traverse(visits), utils::Stopped);
}

TEST_F(Repository, TraverseOfDeepNestingDoesNotRecurse) {
  auto* repo = repo::NewRepository();
  driverbottom::Scope* scope = repo->TopScope();
  for (int level = 0; level < 100000; level++) {
    driverbottom::Scope* next = repo->AtLevel(level);
    // Each scope gets one "d" that owns the next scope, forming a chain 100000 deep. A call per
    // level could exhaust the stack, and the count shows that no level is dropped.
    ASSERT_FALSE(scope->IntroduceSymbol("d", driverbottom::New<Def>(next)));
    scope = next;
  }
  struct Count : driverbottom::RepositoryTraverser {
    void Visit(const std::string&, Describable*) override { n++; }
    int n = 0;
  } count;
  repo->Traverse(count);
  EXPECT_EQ(count.n, 100000);
}

// Resolves its uses in order and keeps each answer, so after one pass resolved[i] belongs to use
// i, absent ones included. It carries on after a failure, so that one pass reports each missing
// name.
class Form : public driverbottom::TopLevelForm {
 public:
  Form(std::string name, std::vector<std::pair<driverbottom::Scope*, Ident*>> uses)
      : name_(std::move(name)), uses_(std::move(uses)) {}
  const driverbottom::Location* Loc() override { return nullptr; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  std::string ShortDescription() override { return name_; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    bool failed = false;
    for (auto& [scope, name] : uses_) {
      Value found = resolver.Resolve(scope, name);
      resolved.push_back(found);
      failed = failed || found.IsAbsent();
    }
    return failed ? driverbottom::ERROR_OCCURRED : driverbottom::NO_VALUE;
  }
  driverbottom::Scope* Scope() override { return nullptr; }
  std::string Name() override { return name_; }
  std::vector<Value> resolved;

 private:
  std::string name_;
  std::vector<std::pair<driverbottom::Scope*, Ident*>> uses_;
};

using Resolution = QuietLog;

TEST_F(Resolution, ScopesThenResourceKindsThenOneReportPerMissingName) {
  auto* repo = repo::NewRepository();
  Kinds kinds;
  Def kind, v;
  kinds.kinds["Disk"] = Value(static_cast<driverbottom::Object*>(&kind));
  Reports reports;
  driverbottom::CoreTools tools;
  tools.Recall = &kinds;
  tools.Reporter = &reports;

  auto* webScope = repo->AtLevel(0);
  ASSERT_FALSE(webScope->IntroduceSymbol("v", &v));
  auto* line = repo->AtLevel(1);
  auto* otherScope = repo->AtLevel(0);
  Ident vName("v"), disk("Disk"), missing("nope"), vElsewhere("v");
  // The three uses take the three ways through the searcher: v is found in the scope around the
  // line, Disk only among the kinds, and nope nowhere.
  auto* web = driverbottom::New<Form>(
      "web", std::vector<std::pair<driverbottom::Scope*, Ident*>>{{line, &vName}, {line, &disk}, {line, &missing}});
  auto* other =
      driverbottom::New<Form>("other", std::vector<std::pair<driverbottom::Scope*, Ident*>>{{otherScope, &vElsewhere}});
  repo->TopLevel(web);
  repo->TopLevel(other);
  EXPECT_EQ(repo->FindTop("web"), web);
  EXPECT_EQ(repo->FindTop("none"), nullptr);

  // Web fails first, yet other is still resolved, as its report shows. Its v is defined, but in a
  // sibling scope it cannot see, so it counts as missing.
  EXPECT_TRUE(repo->ResolveAll(tools));
  EXPECT_EQ(web->resolved[0].Obj(), static_cast<driverbottom::Object*>(&v));
  EXPECT_EQ(web->resolved[1].Obj(), static_cast<driverbottom::Object*>(&kind));
  EXPECT_TRUE(web->resolved[2].IsAbsent());
  EXPECT_TRUE(other->resolved[0].IsAbsent());
  EXPECT_EQ(reports.lines, (std::vector<std::string>{"could not resolve symbol nope", "could not resolve symbol v"}));
  EXPECT_EQ(reports.where[0], missing.Loc());
  EXPECT_EQ(logged, (std::vector<std::string>{"failed to resolve @nope\n", "failed to resolve @v\n"}));
}

// A recall that can list its kinds, as the driver's registry can: unresolved names get hints.
class ListedKinds : public Kinds, public registry::KnownNames {
 public:
  // Answers only for "blank", in the sorted order of the map.
  std::vector<std::string> NamesIn(const std::string& point) override {
    std::vector<std::string> names;
    if (point == "blank")
      for (const auto& [name, value] : kinds) names.push_back(name);
    return names;
  }
};

TEST_F(Resolution, HintsGoToTheFirstUnresolvedNamesOnly) {
  auto* repo = repo::NewRepository();
  ListedKinds kinds;
  Def kind, v;
  kinds.kinds["Disk"] = Value(static_cast<driverbottom::Object*>(&kind));
  Reports reports;
  driverbottom::CoreTools tools;
  tools.Recall = &kinds;
  tools.Reporter = &reports;
  auto* scope = repo->AtLevel(0);
  ASSERT_FALSE(scope->IntroduceSymbol("root", &v));
  auto* line = repo->AtLevel(1);
  std::vector<Ident*> names{driverbottom::New<Ident>("Dsk"), driverbottom::New<Ident>("rot")};
  // With Dsk and rot this makes 2 + 25 = 27 unresolved uses, 7 past the limit of 20. The same id
  // again still takes a hint, so 18 of the zz uses get one.
  for (int i = 0; i < repo::SimpleRepository::kHints + 5; i++) names.push_back(driverbottom::New<Ident>("zz"));
  std::vector<std::pair<driverbottom::Scope*, Ident*>> uses;
  for (Ident* name : names) uses.emplace_back(line, name);
  repo->TopLevel(driverbottom::New<Form>("web", uses));

  EXPECT_TRUE(repo->ResolveAll(tools));
  EXPECT_EQ(reports.lines.size(), names.size());  // every name is reported
  std::vector<std::string> hints;
  // The leading colon picks out hint lines, which start with a location; the "failed to resolve"
  // lines do not match.
  for (const auto& l : logged)
    if (l.find(": could not resolve symbol ") != std::string::npos) hints.push_back(l);
  ASSERT_EQ(hints.size(), static_cast<size_t>(repo::SimpleRepository::kHints));
  // A near miss may match a kind (Dsk, Disk) or a visible symbol (rot, root). With nothing close,
  // the hint lists the visible symbols and leaves out the kinds.
  EXPECT_EQ(hints[0], "<no loc>: could not resolve symbol Dsk: did you mean Disk?\n");
  EXPECT_EQ(hints[1], "<no loc>: could not resolve symbol rot: did you mean root?\n");
  EXPECT_EQ(hints[2], "<no loc>: could not resolve symbol zz: the names here are root\n");
}

TEST_F(Resolution, FirstFormAttachedWinsAndCleanPassAnswersFalse) {
  auto* repo = repo::NewRepository();
  Kinds kinds;
  Reports reports;
  driverbottom::CoreTools tools;
  tools.Recall = &kinds;
  tools.Reporter = &reports;
  auto* first = driverbottom::New<Form>("web", std::vector<std::pair<driverbottom::Scope*, Ident*>>{});
  auto* second = driverbottom::New<Form>("web", std::vector<std::pair<driverbottom::Scope*, Ident*>>{});
  repo->TopLevel(first);
  // A second form of the same name is accepted without an error, but FindTop keeps answering the
  // first.
  repo->TopLevel(second);
  EXPECT_EQ(repo->FindTop("web"), first);
  EXPECT_FALSE(repo->ResolveAll(tools));
  EXPECT_TRUE(reports.lines.empty());
}

}  // namespace
