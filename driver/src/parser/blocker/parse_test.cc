// Reading whole script files: the pipeline Parse builds, with test verbs, property lines and
// the list and map collectors.
#include <gtest/gtest.h>

#include <fstream>

#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/files.h"
#include "parser/blocker/blocker.h"
#include "parser/interpreters/readertest.h"

namespace blocker {
namespace {

using driverbottom::Interpreter;
using driverbottom::Tokens;
using readertest::Journal;

// "a + b" as a node whose text shows its operands.
class plusExpr : public driverbottom::Expr {
 public:
  plusExpr(const errorsink::Location* loc, std::string text) : loc_(loc), text_(std::move(text)) {}
  const errorsink::Location* Loc() override { return loc_; }
  void DumpTo(driverbottom::IndentWriter&) override {}
  // Both textual forms answer the text built at reduction, so a journal entry can show how the
  // operands were grouped.
  std::string ShortDescription() override { return text_; }
  std::string String() const override { return text_; }
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override { return driverbottom::MAY_BE_BOUND; }
  // The tests here look at the text only, so no operand is kept that could be evaluated.
  driverbottom::Value Eval(driverbottom::RuntimeStorage&) override { return {}; }

 private:
  const errorsink::Location* loc_;
  std::string text_;
};

// Files registers this as "+", which lets a property value hold an expression with operands
// instead of a single token.
class plusFunc : public driverbottom::Function {
 public:
  bool Associativity() override { return true; }
  driverbottom::Fixity Fixity() override { return "infix"; }
  int Precedence() override { return 10; }
  driverbottom::Expr* ReduceExpr(driverbottom::Token* me, const driverbottom::Exprs& before,
                                 const driverbottom::Exprs& after) override {
    // For "x + 1" the expression before is x and the one after is 1, giving "(x + 1)". The node
    // takes the operator's location, not that of its first operand.
    return driverbottom::New<plusExpr>(
        me->Loc(), "(" + readertest::Describe(before.at(0)) + " + " + readertest::Describe(after.at(0)) + ")");
  }
};

// Parse looks this up as the top-level attacher and calls Create once for each file it goes on to
// read, so the journal entry also marks where each file starts.
class testCreator : public driverbottom::AttacherCreator {
 public:
  explicit testCreator(Journal& journal) : journal_(journal) {}
  driverbottom::AttachResult* Create(driverbottom::Scope* scope) override {
    // The top scope is recognised by its printed name "{}"; any other scope gives a different
    // entry and fails the comparison.
    journal_.push_back(scope->Name() == "{}" ? "attacher over the top scope" : "attacher elsewhere");
    return driverbottom::New<readertest::RecordingAttacher>(journal_);
  }

 private:
  Journal& journal_;
};

// Tools with "thing" (property lines) and "group" (verb lines under "target", which has
// "ensure") at the top level, and "+" as a function.
struct Files {
  // The verb callbacks capture this object and write to its members later, while files are being
  // read, so a Files must stay where it was constructed. Each callback's answer decides what may
  // be nested under its verb: property lines for "thing", verb lines for "group", nothing for
  // "ensure".
  Files() {
    auto& tools = t.tools();
    t.registry()->Register("attacher", "top-level", driverbottom::New<testCreator>(journal));
    t.registry()->Register("function-defn", "+", driverbottom::New<plusFunc>());
    t.registry()->Register(
        "top-level", "thing",
        driverbottom::New<readertest::RecordingVerb>(journal, [this, &tools](auto*, auto*, const Tokens&) {
          auto* parent = driverbottom::New<readertest::RecordingParent>(
              journal, [&tools] { return drivertop::NewDisallowInnerScope(tools); });
          // One parent is added per "thing" line, in reading order, so a test can look at the
          // values and locations that line received.
          parents.push_back(parent);
          return drivertop::NewPropertiesInnerScope(tools, parent);
        }));
    t.registry()->Register("top-level", "group",
                           driverbottom::New<readertest::RecordingVerb>(
                               journal, [this, &tools](driverbottom::AttachResult* attacher, auto* scope, auto&) {
                                 // This is the scope the "group" line was handled in; variables
                                 // assigned by its nested lines are expected to turn up here.
                                 groupScopes.push_back(scope);
                                 // Parse passes false here for the top level. With true, a
                                 // trailing "=> d" is taken as an assignment and journaled as "(=>
                                 // d)"; at the top level it stays among the tokens.
                                 return drivertop::NewVerbCommandInterpreter(tools, attacher, "target", true);
                               }));
    t.registry()->Register("target", "ensure",
                           driverbottom::New<readertest::RecordingVerb>(journal, [&tools](auto*, auto*, auto&) {
                             return drivertop::NewDisallowInnerScope(tools);
                           }));
  }

  // The name is appended directly, so the scratch directory must end in a separator. An existing
  // file of that name is overwritten.
  std::string Write(const std::string& name, const std::string& text) {
    std::string path = readertest::ScratchDir() + name;
    // The stream is a temporary, destroyed at the end of this statement, so the text is flushed
    // and closed before Parse opens the file.
    std::ofstream(path) << text;
    return path;
  }

  void Read(const std::string& name, const std::string& text) { Parse(t.tools(), name, Write(name, text)); }

  readertest::Tools t;
  Journal journal;
  std::vector<readertest::RecordingParent*> parents;
  std::vector<driverbottom::Scope*> groupScopes;
};

TEST(Parse, PropertyLinesAndCollectionsReachTheActionInCompletionOrder) {
  Files f;
  f.Read("props.mrvl",
         "A thing with every kind of property.\n"
         "\tthing\n"
         "\t\tpath <- 'site'\n"
         "\t\tnames <- []\n"
         "\t\t\t'a'\n"
         "\t\t\tx + 1\n"
         "\t\ttags <- {}\n"
         "\t\t\towner <- 'me'\n"
         "\t\t\t'cost centre' <- 12\n"
         "\t\tempty <- []\n"
         "\t\tdeep <- []\n"
         "\t\t\t[]\n"
         "\t\t\t\t1\n"
         "\t\t\t\t2\n"
         "\t\t\t{}\n"
         "\t\t\t\ta <- 1\n"
         "\t\tm <- {}\n"
         "\t\t\tinner <- {}\n"
         "\t\t\t\ta <- 1\n"
         "\t\t\tlist <- []\n"
         "\t\t\t\t3\n"
         "\t\t\t\t[]\n"
         "\t\t\t\t\t{}\n"
         "\t\tlast <- 1\n"
         "\t\t@destroy now\n");
  EXPECT_EQ(f.t.Reports(), "");
  // A collection reaches the action when its block is complete, not when its property line is
  // read: "names" appears once, with both members, and still before "tags". A collection with no
  // nested lines, such as "empty", arrives as an empty one.
  EXPECT_EQ(f.journal, (Journal{
                           "attacher over the top scope",
                           "verb thing",
                           "path = 'site'",
                           "names = ['a', (x + 1)]",
                           "tags = {owner: 'me', cost centre: 12}",
                           "empty = []",
                           "deep = [[1, 2], {a: 1}]",
                           "m = {inner: {a: 1}, list: [3, [{}]]}",
                           "last = 1",
                           "adverb destroy now",
                           "completed",
                       }));
  // Collections are located at their property; nested ones take their container's location.
  auto* parent = f.parents.at(0);
  EXPECT_EQ(parent->locations.at(1)->String(), "props.mrvl:4.0");
  EXPECT_EQ(parent->locations.at(4)->String(), "props.mrvl:11.0");
}

TEST(Parse, CollectionMembersTakeTheirContainersLocation) {
  Files f;
  f.Read("loc.mrvl",
         "\tthing\n"
         "\t\tdeep <- []\n"
         "\t\t\t[]\n"
         "\t\t\t\t1\n"
         "\t\tm <- {}\n"
         "\t\t\t 'a b' <- {}\n");
  EXPECT_EQ(f.t.Reports(), "  6.0   invalid indent: now TTTS (last TTTT)\n  ==> \t\t\t 'a b' <- {}\n");
  auto* parent = f.parents.at(0);
  ASSERT_EQ(parent->locations.size(), 2u);
  auto* deep = dynamic_cast<driverbottom::List*>(parent->values.at(0));
  ASSERT_NE(deep, nullptr);
  EXPECT_EQ(deep->Loc()->String(), "loc.mrvl:2.0");
  EXPECT_EQ(deep->Members().at(0)->Loc()->String(), "loc.mrvl:2.0");
}

TEST(Parse, StringKeysBecomeIdentifiersAtTheString) {
  Files f;
  f.Read("keys.mrvl",
         "\tthing\n"
         "\t\tm <- {}\n"
         "\t\t\t'a b' <- {}\n"
         "\t\t\t\tc <- 1\n");
  EXPECT_EQ(f.t.Reports(), "");
  auto* m = dynamic_cast<driverbottom::Map*>(f.parents.at(0)->values.at(0));
  ASSERT_NE(m, nullptr);
  driverbottom::MapEntry* pair = m->Members().at(0);
  EXPECT_EQ(pair->Key()->Id(), "a b");
  // The line's text begins with the quote at offset 0 and the string is located just after it,
  // hence offset 1. The pair and its map value share that location.
  EXPECT_EQ(pair->Key()->Loc()->String(), "keys.mrvl:3.1");
  EXPECT_EQ(pair->Loc()->String(), "keys.mrvl:3.1");
  EXPECT_EQ(pair->Value()->Loc()->String(), "keys.mrvl:3.1");
}

// Shows which faulty lines silence the lines nested under them. Below "path 'site'" nothing more
// is reported, but x below the malformed "owner" draws its own message. Under "more" only the
// first nested line is reported, not "deeper".
TEST(Parse, ErrorsInPropertyBlocksAreReportedWhereTheyAre) {
  Files f;
  f.Read("bad.mrvl",
         "\tthing\n"
         "\t\tpath <- 'site'\n"
         "\t\t\tmore\n"
         "\t\t\t\tdeeper\n"
         "\t\tm <- {}\n"
         "\t\t\towner\n"
         "\t\t\t\tx\n"
         "\t\t\t12 <- 'me'\n"
         "\t\t\tok <- 1\n"
         "\t\tpath 'site'\n"
         "\t\t\tignored\n");
  EXPECT_EQ(f.t.Reports(),
            "  3.0   nested content is not allowed here\n  ==> more\n"
            "  6.0   line must be of form <key> <- <expr>\n  ==> owner\n"
            "  7.0   nested content is not allowed here\n  ==> x\n"
            "  8.0   identifier or string expected\n  ==> 12 <- 'me'\n"
            " 10.0   line must be of form <prop> <- <expr>, <prop> <= <interpreter> or @adverb ...\n"
            "  ==> path 'site'\n");
  // Faulty pairs are left out while the rest of the map survives, and the second "path" line adds
  // no entry.
  EXPECT_EQ(f.journal,
            (Journal{"attacher over the top scope", "verb thing", "path = 'site'", "m = {ok: 1}", "completed"}));
}

TEST(Parse, AssignedVerbLinesIntroduceTheirVariableInTheEnclosingLinesScope) {
  Files f;
  f.Read("assign.mrvl",
         "\tgroup web\n"
         "\t\tensure C site => d\n"
         "\t\tensure C other => e\n"
         "\tgroup api => w\n");
  EXPECT_EQ(f.t.Reports(), "");
  // The "ensure" lines show their variable in parentheses, split off from the arguments, whereas
  // "=> w" on the top-level line is passed on as ordinary tokens.
  EXPECT_EQ(f.journal, (Journal{"attacher over the top scope", "verb group web", "verb ensure C site (=> d)",
                                "verb ensure C other (=> e)", "verb group api => w"}));
  ASSERT_EQ(f.groupScopes.size(), 2u);
  EXPECT_NE(f.groupScopes[0]->FindDefinition("d"), nullptr);
  EXPECT_NE(f.groupScopes[0]->FindDefinition("e"), nullptr);
  // Each "group" line has its own scope, so "d" from the first is not visible in the second.
  EXPECT_EQ(f.groupScopes[1]->FindDefinition("d"), nullptr);
  // Follows from the top-level interpreter not treating "=> w" as an assignment.
  EXPECT_EQ(f.t.tools().Repository->TopScope()->FindDefinition("w"), nullptr);
}

TEST(Parse, EveryFileGetsAFreshParserAndItsOwnLevels) {
  Files f;
  f.Read("one.mrvl", "  thing\n    a <- 1\n");
  driverbottom::ExprParser* first = f.t.tools().Parser;
  // The first file made two spaces its level 0. Had that level been carried over, the single tab
  // here would be compared with it and refused as an invalid indent.
  f.Read("two.mrvl", "\tthing\n\t\tb <- 2\n");
  EXPECT_NE(f.t.tools().Parser, nullptr);
  EXPECT_NE(f.t.tools().Parser, first);
  EXPECT_EQ(f.t.Reports(), "");
  EXPECT_EQ(f.journal, (Journal{"attacher over the top scope", "verb thing", "a = 1", "completed",
                                "attacher over the top scope", "verb thing", "b = 2", "completed"}));
}

TEST(Parse, AnUnreadableFileIsReportedOnceAndTheNextIsRead) {
  Files f;
  std::string missing = readertest::ScratchDir() + "no-such-dir/x.mrvl";
  Parse(f.t.tools(), "x.mrvl", missing);
  // The expected reason comes from the same read attempt made here, so the test does not depend on
  // the platform's wording.
  EXPECT_EQ(f.t.Reports(),
            "<no loc> could not open file " + missing + ": " + utils::FileAsLines(missing).err.Text() + "\n");
  f.Read("after.mrvl", "\tthing\n\t\ta <- 1\n");
  Parse(f.t.tools(), "x.mrvl", missing);
  // The report points at the last line read before it.
  EXPECT_EQ(
      f.t.Reports().substr(f.t.Reports().find("\n") + 1),
      "  2.0   could not open file " + missing + ": " + utils::FileAsLines(missing).err.Text() + "\n  ==> a <- 1\n");
  // An attacher is created even for the missing file, because Parse sets up its interpreters
  // before the lines are read.
  EXPECT_EQ(f.journal, (Journal{"attacher over the top scope", "attacher over the top scope", "verb thing", "a = 1",
                                "completed", "attacher over the top scope"}));
}

TEST(Parse, UnderAFailedVerbLineOnlyLexicalErrorsAreReported) {
  Files f;
  f.Read("ignored.mrvl",
         "\tgroup web\n"
         "\t\tnowhere x\n"
         "\t\t\tensure a\n"
         "\t\t\t\t#\n"
         "\t\t\t\t\tanything at all\n"
         "\t\tensure b\n");
  EXPECT_EQ(f.t.Reports(), "  2.0   there is no command nowhere\n  ==> nowhere x\n  4.0   invalid char '#'\n  ==> #\n");
  // "ensure a" sits under the failed line and is not run. "ensure b" is back at the level of
  // "nowhere", directly inside "group web", whose block is still open.
  EXPECT_EQ(f.journal, (Journal{"attacher over the top scope", "verb group web", "verb ensure b"}));
}

TEST(Parse, CollectionsNestToAnyDepthWithoutRecursion) {
  // Lists holding a map holding a list ... : "{}" as a list member, "k <- []" as a map pair.
  const int depth = 3000;
  std::string script = "\tthing\n\t\tdeep <- []\n";
  // Entry i is indented by i + 3 tabs, one deeper than the entry before. Even entries are maps
  // that stand as list members, odd ones are pairs whose value is a list, so the two kinds
  // alternate down to the empty list of entry 2999.
  for (int i = 0; i < depth; ++i)
    script += std::string(static_cast<size_t>(i) + 3, '\t') + (i % 2 == 0 ? "{}\n" : "k <- []\n");
  script += "\t\tafter <- 1\n";
  Files f;
  f.Read("deep.mrvl", script);
  EXPECT_EQ(f.t.Reports(), "");
  // The second value is "after", which arrives only if all the nested blocks were completed and
  // reading went on at the property level.
  ASSERT_EQ(f.parents.at(0)->values.size(), 2u);
  driverbottom::Expr* e = f.parents.at(0)->values.at(0);
  int levels = 0;
  // Goes down through the first member of each collection in a loop, so the check itself needs no
  // recursion either. An empty collection leaves inner null and ends the walk.
  while (e != nullptr) {
    ++levels;
    driverbottom::Expr* inner = nullptr;
    if (auto* list = dynamic_cast<driverbottom::List*>(e)) {
      if (!list->IsEmpty()) inner = list->Members().at(0);
    } else if (auto* map = dynamic_cast<driverbottom::Map*>(e)) {
      if (!map->IsEmpty()) inner = map->Members().at(0)->Value();
    }
    e = inner;
  }
  // The list of "deep" itself counts as a level, so 3000 nested entries give 3001.
  EXPECT_EQ(levels, depth + 1);
}

TEST(Parse, WithoutATopLevelAttacherTheFileIsSkipped) {
  // Bare tools are used because Files would register a top-level attacher.
  readertest::Tools t;
  std::string path = readertest::ScratchDir() + "skipped.mrvl";
  std::ofstream(path) << "\tthing\n";
  Parse(t.tools(), "skipped.mrvl", path);
  // A number under the same name is found but is no attacher creator, which leads to the second
  // message, with "number" as its type.
  t.registry()->Register("attacher", "top-level", 3.0);
  Parse(t.tools(), "skipped.mrvl", path);
  // Neither message has a location, as Parse gives up before any line is handed to a blocker.
  EXPECT_EQ(t.Reports(), "<no loc> there is no top-level attacher registered; cannot read " + path +
                             "\n<no loc> the top-level attacher is not an attacher creator but number; cannot read " +
                             path + "\n");
  // Parse installs an expression parser even when it skips the file.
  EXPECT_NE(t.tools().Parser, nullptr);
}

}  // namespace
}  // namespace blocker
