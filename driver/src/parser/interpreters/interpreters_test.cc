/*
 * Checks the line interpreters by lexing a line, handing it to HaveTokens and comparing the
 * console reports, the journal the recording doubles write, and the interpreter answered for
 * nested lines. VerbWorld supplies registered verbs and an open target scope, PropWorld a property
 * parent and interpreter creators. The table tests build a fresh world per case, so reports and
 * journal entries do not carry over. Since the ignoring interpreter is a single instance,
 * comparing pointers is enough to recognise it.
 */
#include "parser/interpreters/interpreters.h"

#include <gtest/gtest.h>

#include "morvel/drivertop/drivertop.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/dump.h"
#include "parser/interpreters/readertest.h"

namespace interpreters {
namespace {

using driverbottom::Interpreter;
using driverbottom::Tokens;
using readertest::Journal;
using readertest::RecordingVerb;

// Verbs under "target" and "top-level", and a target's scope to read lines in.
struct VerbWorld {
  VerbWorld() {
    auto answerIgnore = [](driverbottom::AttachResult*, driverbottom::Scope*, const Tokens&) {
      return NewIgnoreInnerScope();
    };
    verb = driverbottom::New<RecordingVerb>(journal, answerIgnore);
    t.registry()->Register("target", "ensure", verb);
    // A number in place of a verb: the name is found but cannot be run, which gives "notcmd is not
    // a command" rather than "there is no command".
    t.registry()->Register("target", "notcmd", 12.0);
    t.registry()->Register("top-level", "target", verb);
    t.registry()->Register("top-level", "onlytop", verb);
    // Kept for looking up assigned variables: a line read at level 1 introduces its variable here,
    // in the scope of the line enclosing it.
    targetScope = t.tools().Repository->AtLevel(0);
  }

  // Reads text as a line nested in the target.
  Interpreter* InTarget(const std::string& text, int lineNo = 1) {
    driverbottom::Scope* scope = t.tools().Repository->AtLevel(1);
    return inTarget->HaveTokens(scope, t.Lex(text, lineNo));
  }

  // Members are initialised in the order they stand: attacher takes journal, and inTarget takes
  // t's tools and attacher, so it has to come last of these.
  readertest::Tools t;
  Journal journal;
  readertest::RecordingAttacher attacher{journal};
  RecordingVerb* verb;
  driverbottom::Scope* targetScope;
  Interpreter* inTarget = drivertop::NewVerbCommandInterpreter(t.tools(), &attacher, "target", true);
};

TEST(VerbCommandInterpreter, FailingLinesAreReportedAtTheirPositionAndTheirNestedLinesIgnored) {
  // Positions are line.offset, with offsets counted from 0. In "ensure C => 12" the number starts
  // at 12, but 'd' in the same place is reported at 13, because a string is located just after its
  // opening quote. A misplaced arrow is reported at the first arrow, and a bad command word at 0.
  struct {
    std::string text;
    std::string report;  // the first console line
  } cases[] = {
      {"ensure C => 'd'", "  1.13  can only assign to a variable"},
      {"ensure C => 12", "  1.12  can only assign to a variable"},
      {"ensure => d C", "  1.7   invalid use of =>"},
      {"ensure C => d e", "  1.9   invalid use of =>"},
      {"ensure C => => d", "  1.9   invalid use of =>"},
      {"ensure C =>", "  1.9   invalid use of =>"},
      {"=> d", "  1.0   must have a command"},
      {"12 x", "  1.0   first token must be an identifier"},
      {"'s' x", "  1.0   first token must be an identifier"},
      {"nowhere x", "  1.0   there is no command nowhere"},
      {"onlytop x", "  1.0   there is no command onlytop"},
      {"notcmd x", "  1.0   notcmd is not a command"},
  };
  for (const auto& c : cases) {
    VerbWorld w;
    Interpreter* next = w.InTarget(c.text);
    EXPECT_EQ(w.t.Reports(), c.report + "\n  ==> " + c.text + "\n") << c.text;
    EXPECT_EQ(next, NewIgnoreInnerScope()) << c.text;
    // A failing line neither runs a verb nor leaves its variable defined, even when the assignment
    // itself was the part in error.
    EXPECT_TRUE(w.journal.empty()) << c.text;
    EXPECT_EQ(w.targetScope->FindDefinition("d"), nullptr) << c.text;
  }
}

TEST(VerbCommandInterpreter, AnAssignedLineIntroducesTheVariableBeforeTheVerbRuns) {
  VerbWorld w;
  driverbottom::Describable* seenByVerb = nullptr;
  auto* verb = driverbottom::New<RecordingVerb>(
      w.journal, [&](driverbottom::AttachResult*, driverbottom::Scope*, const Tokens&) {
        // Looked up while the verb is running: a variable introduced only afterwards would not be
        // found here, and the comparison with the holder below would fail.
        seenByVerb = w.t.tools().Repository->CurrentScope()->FindDefinition("d");
        return NewDisallowInnerScope(w.t.tools());
      });
  w.t.registry()->Register("target", "find", verb);

  Interpreter* next = w.InTarget("find C site => d");

  // "(=> d)" marks an assignment in the journal; an arrow that the verb receives as an ordinary
  // token appears without parentheses, as in the next test.
  EXPECT_EQ(w.journal, Journal{"verb find C site (=> d)"});
  auto* assign = dynamic_cast<WithAssignTo*>(verb->parents.at(0));
  ASSERT_NE(assign, nullptr);
  EXPECT_EQ(assign->Container(), &w.attacher);
  EXPECT_EQ(assign->AssignTo()->Id(), "d");
  EXPECT_EQ(seenByVerb, assign->Holder());
  EXPECT_EQ(w.targetScope->FindDefinition("d"), assign->Holder());
  // The verb answered the refusing interpreter, so finding the ignoring one here would mean that
  // its answer had been lost.
  EXPECT_NE(dynamic_cast<driverbottom::Interpreter*>(next), NewIgnoreInnerScope());
  EXPECT_EQ(w.t.Reports(), "");
}

TEST(VerbCommandInterpreter, WithoutAssignmentsTheArrowIsAnOrdinaryToken) {
  VerbWorld w;
  Interpreter* topLevel = NewVerbCommandInterpreter(w.t.tools(), &w.attacher, "top-level", false);
  topLevel->HaveTokens(w.t.tools().Repository->AtLevel(0), w.t.Lex("target web => w"));
  EXPECT_EQ(w.journal, Journal{"verb target web => w"});
  // The verb gets the attacher itself, with no WithAssignTo around it, and so no variable w comes
  // into being either.
  EXPECT_EQ(w.verb->parents.at(0), &w.attacher);
  EXPECT_EQ(w.t.tools().Repository->TopScope()->FindDefinition("w"), nullptr);
  EXPECT_EQ(w.t.Reports(), "");
}

TEST(VerbCommandInterpreter, ARepeatedVariableIsReportedAtItAndBothVerbsRun) {
  VerbWorld w;
  w.InTarget("ensure a => d", 2);
  w.InTarget("ensure b => d", 3);
  EXPECT_EQ(w.journal, (Journal{"verb ensure a (=> d)", "verb ensure b (=> d)"}));
  // WillAssignTo reports the refusal at the second d, offset 12 of "ensure b => d", and answers
  // the wrapper all the same, which is why the journal has both verbs.
  EXPECT_EQ(w.t.Reports(), "  3.12  duplicate definition of d\n  ==> ensure b => d\n");
}

TEST(WithAssignTo, TheContainerWrapsAndReceivesTheAction) {
  VerbWorld w;
  w.InTarget("ensure x => d");
  auto* assign = dynamic_cast<WithAssignTo*>(w.verb->parents.at(0));
  ASSERT_NE(assign, nullptr);
  // Stands in for a verb's action; its null fields do not matter, as it is compared by pointer
  // alone.
  auto* action = driverbottom::New<readertest::Assigned>(nullptr, nullptr, nullptr);
  // Attach answers an error, so false means that the container accepted the action.
  EXPECT_FALSE(assign->Attach(action));
  ASSERT_EQ(w.attacher.attached.size(), 1u);
  auto* wrapped = dynamic_cast<readertest::Assigned*>(w.attacher.attached[0]);
  ASSERT_NE(wrapped, nullptr);
  EXPECT_EQ(wrapped->holder, assign->Holder());
  EXPECT_EQ(wrapped->name, assign->AssignTo());
  EXPECT_EQ(wrapped->action, action);

  // Has to be in place before the call, so that the stop arrives as a Stopped exception the test
  // can catch.
  testhelpers::StopCatcher catcher;
  try {
    assign->MakeAssign(assign->Holder(), assign->AssignTo(), action);
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.message, "I *am* the variable");
  }
}

TEST(VarHolder, DescribesItselfByTheVariable) {
  VerbWorld w;
  w.InTarget("ensure x => dest");
  VarHolder* holder = dynamic_cast<WithAssignTo*>(w.verb->parents.at(0))->Holder();
  EXPECT_EQ(holder->ShortDescription(), "VarExpr[dest]");
  EXPECT_EQ(holder->String(), "VarExpr[dest]");
  EXPECT_EQ(holder->VarName()->Id(), "dest");
  // The holder is located at the variable's name, not at the start of the line: in "ensure x =>
  // dest" the name begins at offset 12. The dump below shows the same place as 1.12.
  EXPECT_EQ(holder->Loc()->Offset, 12);
  EXPECT_EQ(holder->Scope(), nullptr);
  utils::StringWriter out;
  holder->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text, "VarHolder {\n\t_where_: t.mrvl:1.12\n\tstoreFor: dest\n}\n");
}

TEST(DisallowInnerScope, ReportsEachLineAndIgnoresWhatIsNestedUnderIt) {
  readertest::Tools t;
  Interpreter* disallow = drivertop::NewDisallowInnerScope(t.tools());
  Interpreter* next = disallow->HaveTokens(nullptr, t.Lex("x <- 1", 4));
  EXPECT_EQ(next, drivertop::NewIgnoreInnerScope());
  EXPECT_EQ(next->HaveTokens(nullptr, t.Lex("y", 5)), next);
  EXPECT_EQ(t.Reports(), "  4.0   nested content is not allowed here\n  ==> x <- 1\n");
}

// ---- Property lines -------------------------------------------------------------------------

// A property interpreter creator that journals its call and gives the property a number.
class CollectCreator : public driverbottom::CreateInterpreter {
 public:
  explicit CollectCreator(Journal& journal) : journal_(journal) {}
  Interpreter* Create(driverbottom::CoreTools& tools, driverbottom::Scope*, driverbottom::PropertyParent* parent,
                      driverbottom::Identifier* prop, const Tokens& tokens) override {
    journal_.push_back("create " + prop->Id() + ": " + readertest::Words(tokens));
    // The tokens are those after the creator's name: for "x <= Collect 5 6" they are 5 and 6, and
    // x becomes 5. A line with nothing after the name would make at(0) throw.
    parent->AddProperty(prop, dynamic_cast<driverbottom::Expr*>(tokens.at(0)));
    return NewDisallowInnerScope(tools);
  }

 private:
  Journal& journal_;
};

struct PropWorld {
  PropWorld() {
    // Registered under the right extension point but with the wrong type, so the report can name
    // what was found instead, a string.
    t.registry()->Register("prop-interpreter", "NotOne", std::string("text"));
    t.registry()->Register("prop-interpreter", "Collect", driverbottom::New<CollectCreator>(journal));
  }
  Interpreter* Line(const std::string& text) {
    return props->HaveTokens(t.tools().Repository->AtLevel(1), t.Lex(text));
  }
  driverbottom::Identifier* Prop(const std::string& name) { return lexicator::NewIdentifierToken(nullptr, name); }
  readertest::Tools t;
  Journal journal;
  // The function supplies the parent's answer to an adverb line, so lines nested under an adverb
  // are accepted silently. The parent takes journal and props takes the parent, so this order has
  // to stay.
  readertest::RecordingParent parent{journal, [] { return NewIgnoreInnerScope(); }};
  Interpreter* props = drivertop::NewPropertiesInnerScope(t.tools(), &parent);
};

TEST(PropertiesInterpreter, FailingLinesAreReportedAndAddNothing) {
  const std::string form = "line must be of form <prop> <- <expr>, <prop> <= <interpreter> or @adverb ...";
  // A line with fewer than three tokens is reported at 0, a wrong operator where it stands: in
  // "path = 'site'" that is offset 5, and in "path 'site' x" it is 6, past the quote.
  struct {
    std::string text;
    std::string report;
  } cases[] = {
      {"path", "  1.0   " + form},
      {"path <-", "  1.0   " + form},
      {"path 'site' x", "  1.6   " + form},
      {"path = 'site'", "  1.5   " + form},
      {"'p' <- 1", "  1.1   property must be an identifier"},
      {"x <= 'y'", "  1.6   property interpreter must be an identifier"},
      {"x <= Nothing", "  1.5   there is no property interpreter Nothing"},
      {"x <= NotOne a", "  1.5   NotOne is not a property interpreter creator but string"},
      {"x <- (1", "  1.5   did not find matching )"},
  };
  for (const auto& c : cases) {
    PropWorld w;
    Interpreter* next = w.Line(c.text);
    // Only the first console line is compared, so the echoed source text is left out.
    EXPECT_EQ(w.t.Reports().substr(0, w.t.Reports().find('\n')), c.report) << c.text;
    EXPECT_EQ(next, NewIgnoreInnerScope()) << c.text;
    EXPECT_TRUE(w.journal.empty()) << c.text;
  }
}

TEST(PropertiesInterpreter, AcceptedLines) {
  struct {
    std::string text;
    Journal journal;
    bool nestedAllowed;  // whether the answered interpreter takes nested lines silently
  } cases[] = {
      {"path <- 'site'", {"path = 'site'"}, false}, {"n <- (1)", {"n = 1"}, false},
      {"xs <- [1, 'a']", {"xs = [1, 'a']"}, false}, {"x <= Collect 5 6", {"create x: 5 6", "x = 5"}, false},
      {"@destroy", {"adverb destroy"}, true},       {"@tag 'a' <- =>", {"adverb tag 'a' <- =>"}, true},
  };
  for (const auto& c : cases) {
    PropWorld w;
    Interpreter* next = w.Line(c.text);
    EXPECT_EQ(w.journal, c.journal) << c.text;
    EXPECT_EQ(w.t.Reports(), "") << c.text;
    // A nested line tells the two kinds of answer apart: the refusing interpreter reports it, the
    // ignoring one says nothing.
    next->HaveTokens(nullptr, w.t.Lex("nested", 2));
    EXPECT_EQ(w.t.Reports().empty(), c.nestedAllowed) << c.text;
  }
}

TEST(PropertiesInterpreter, CompletionTellsTheParent) {
  PropWorld w;
  w.props->Completed();
  EXPECT_EQ(w.journal, Journal{"completed"});
}

TEST(CollectMapInterpreter, KeyLineFailures) {
  // A line that is too short is answered with the refusing interpreter, so its nested line is
  // reported too; the later failures answer the ignoring one. A bad key does not end the checks:
  // "12 = 'me'" also reports the operator at 3, and "12 <- ]" the value at 6.
  struct {
    std::string text;
    std::string reports;
    bool nestedReported;
  } cases[] = {
      {"owner", "  1.0   line must be of form <key> <- <expr>\n  ==> owner\n", true},
      {"owner 'me'", "  1.0   line must be of form <key> <- <expr>\n  ==> owner 'me'\n", true},
      {"owner 'me' x", "  1.7   property <- expr\n  ==> owner 'me' x\n", false},
      {"owner <= x", "  1.6   property <- expr\n  ==> owner <= x\n", false},
      {"12 <- 'me'", "  1.0   identifier or string expected\n  ==> 12 <- 'me'\n", false},
      {"12 = 'me'",
       "  1.0   identifier or string expected\n  ==> 12 = 'me'\n  1.3   property <- expr\n  ==> 12 = 'me'\n", false},
      {"12 <- ]",
       "  1.0   identifier or string expected\n  ==> 12 <- ]\n  1.6   unexpected punc char: ]\n  ==> 12 <- ]\n", false},
  };
  for (const auto& c : cases) {
    PropWorld w;
    // With parent and property given and addTo null, the finished map is delivered through
    // AddProperty as m.
    Interpreter* map = NewCollectMapInnerScope(nullptr, w.t.tools(), &w.parent, w.Prop("m"), nullptr);
    Interpreter* next = map->HaveTokens(nullptr, w.t.Lex(c.text));
    EXPECT_EQ(w.t.Reports(), c.reports) << c.text;
    // The line itself has already been reported, so the nested line is judged by whether the text
    // changes, not by whether it is empty.
    std::string before = w.t.Reports();
    next->HaveTokens(nullptr, w.t.Lex("nested", 2));
    EXPECT_EQ(w.t.Reports() != before, c.nestedReported) << c.text;
    map->Completed();
    // Completing still delivers the map, and its being empty shows that the failed line added no
    // pair.
    EXPECT_EQ(w.journal, Journal{"m = {}"}) << c.text;
  }
}

TEST(CollectMapInterpreter, AdverbsStopTheProgram) {
  PropWorld w;
  Interpreter* map = NewCollectMapInnerScope(nullptr, w.t.tools(), &w.parent, w.Prop("m"), nullptr);
  testhelpers::StopCatcher catcher;
  try {
    // The constructor answers an Interpreter, so the adverb method is reached by a cast to the
    // collector's other base. It stops before using its arguments, so null and an empty list will
    // do.
    dynamic_cast<driverbottom::PropertyParent*>(map)->AddAdverb(nullptr, {});
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.message, "unimplemented - and should not be called");
  }
}

}  // namespace
}  // namespace interpreters
