/*
 * Feeds a blocker lines held in memory and compares what its interpreters receive, and what is
 * reported, with literal expectations. A test builds tools, a lexer wrapper and a top interpreter,
 * then calls BeginFile, HaveLine with numbers counted from 1 and, where completion matters,
 * EndFile. The journal shows nesting as "[a] <- b" and completion as "end [b]", while error text
 * is collected separately, so a faulty line can be checked both for its absence from the one and
 * its presence in the other. Split, which encodes indentation, is also tested on its own.
 */
#include "parser/blocker/blocker.h"

#include <gtest/gtest.h>

#include "morvel/testhelpers/stopcatcher.h"
#include "parser/interpreters/readertest.h"

namespace blocker {
namespace {

using readertest::Journal;

// Gives a new line lexer the Lexicator interface that NewBlocker takes, forwarding each line
// unchanged.
class realLexer : public Lexicator {
 public:
  explicit realLexer(driverbottom::CoreTools& tools) : lexer_(lexicator::NewLineLexicator(tools, "s.mrvl")) {}
  driverbottom::Tokens BlockedLine(errorsink::LineLoc* line) override { return lexer_->BlockedLine(line); }

 private:
  lexicator::Lexicator* lexer_;
};

// Reads lines through a blocker whose top-level interpreter journals every line it receives
// and the completion of every block.
struct Reading {
  // The tools and the journal are declared below but constructed before this body runs, so the
  // interpreter can be handed the journal here. The whole reading happens in the constructor; a
  // test only inspects the results afterwards.
  explicit Reading(const std::vector<std::string>& lines) {
    auto* top = driverbottom::New<readertest::RecordingInterpreter>(journal, "top");
    Blocker* blocker = NewBlocker(t.tools(), driverbottom::New<realLexer>(t.tools()), top);
    blocker->BeginFile("/scripts/s.mrvl");
    int n = 0;
    for (const std::string& line : lines) blocker->HaveLine(++n, line);
    // Blocks still open after the last line are completed by this call; the closing entries down
    // to "end top" depend on it.
    blocker->EndFile();
  }
  readertest::Tools t;
  Journal journal;
};

// T stands for a tab, S for a space and U for other white space, one letter per character and not
// per byte: the three bytes of the ideographic space give a single U. Encoding stops at the first
// character that is not white space, and the rest keeps its own trailing white space.
TEST(Split, EncodesLeadingWhiteSpace) {
  struct {
    std::string txt, ind, rest;
  } cases[] = {
      {"\t\tx y", "TT", "x y"},
      {"    x", "SSSS", "x"},
      {"\t x\t", "TS", "x\t"},
      {"\xC2\xA0x", "U", "x"},              // no-break space
      {"\t\xE3\x80\x80\r y", "TUUS", "y"},  // ideographic space, carriage return
      {"x  ", "", "x  "},
      {"", "", ""},
      {"  ", "SS", ""},
      {"\xC2 x", "", "\xC2 x"},                // a cut sequence is no white space
      {"\xE2\x80\x8Bx", "", "\xE2\x80\x8Bx"},  // zero-width space is not White_Space
  };
  for (const auto& c : cases) {
    auto [ind, rest] = Split(c.txt);
    EXPECT_EQ(ind, c.ind) << c.txt;
    EXPECT_EQ(rest, c.rest) << c.txt;
  }
}

// The journal is compared whole, so order counts as much as content. The first indentation seen is
// level 0, and a line first completes the open blocks at its own level and deeper: in the worked
// example "target api" at level 0 arrives after the ends of "show x" and "target web". Lines
// without indentation are commentary, which is why a bare # gives no error here.
TEST(Blocker, LevelsOpenAndCompleteBlocksInnermostFirst) {
  struct {
    const char* what;
    std::vector<std::string> lines;
    Journal journal;
  } cases[] = {
      {"the worked example",
       {"Build the web site.", "\ttarget web", "\t\tensure dir", "\t\tshow x", "\ttarget api"},
       {"top <- target web", "[target web] <- ensure dir", "end [ensure dir]", "[target web] <- show x", "end [show x]",
        "end [target web]", "top <- target api", "end [target api]", "end top"}},
      {"only commentary", {"a", "b c", "", "#"}, {"end top"}},
      {"an empty line keeps the block open",
       {"\ta", "", "\t\tb"},
       {"top <- a", "[a] <- b", "end [b]", "end [a]", "end top"}},
      {"white space only at a known level closes deeper blocks",
       {"\ta", "\t\tb", "\t", "\ta2"},
       {"top <- a", "[a] <- b", "end [b]", "end [a]", "top <- a2", "end [a2]", "end top"}},
      {"stray white space on a blank line opens no level and is not reported",
       {"\ta", "\t\t\t ", " ", "\t\tb"},
       {"top <- a", "[a] <- b", "end [b]", "end [a]", "end top"}},
      {"comments and blank text open nothing",
       {"\ta", "\t// note", "\t   ", "\tb // c"},
       {"top <- a", "end [a]", "top <- b", "end [b]", "end top"}},
      {"the first indentation is level 0 whatever it is",
       {"    a", "    b"},
       {"top <- a", "end [a]", "top <- b", "end [b]", "end top"}},
      {"a deeper level need not extend the known ones",
       {"\ta", "  b", "  c"},
       {"top <- a", "[a] <- b", "end [b]", "[a] <- c", "end [c]", "end [a]", "end top"}},
      {"a shallower line completes every deeper block before it is read",
       {"\ta", "\t\tb", "\t\t\tc", "\td"},
       {"top <- a", "[a] <- b", "[b] <- c", "end [c]", "end [b]", "end [a]", "top <- d", "end [d]", "end top"}},
      {"end of file completes open blocks innermost first",
       {"\ta", "\t\tb", "\t\t\tc"},
       {"top <- a", "[a] <- b", "[b] <- c", "end [c]", "end [b]", "end [a]", "end top"}},
  };
  for (const auto& c : cases) {
    Reading r(c.lines);
    EXPECT_EQ(r.journal, c.journal) << c.what;
    // Checked besides the journal because a wrongly reported blank or commentary line would leave
    // no trace there.
    EXPECT_EQ(r.t.Reports(), "") << c.what;
  }
}

// Good lines follow each faulty one to show which block is still open. An indentation is held
// against the first known level at least as long: with levels T and TT, two spaces are compared
// with TT and refused, yet the next tabbed line still reaches [a]. Under a comment, b and d are
// reported because each starts a nested block of its own, while c, nested under b, is not.
TEST(Blocker, FaultyLinesAreReportedOnceAndReadingGoesOn) {
  const std::string orphan = "unexpected indentation: no enclosing line takes nested lines here";
  struct {
    const char* what;
    std::vector<std::string> lines;
    Journal journal;
    std::string reports;
  } cases[] = {
      {"a space where a tab made level 0",
       {"\ta", " b", "\t\tc"},
       {"top <- a", "[a] <- c", "end [c]", "end [a]", "end top"},
       "  2.0   invalid indent: now S (last T)\n  ==>  b\n"},
      {"the first indentation at least as long decides",
       {"\ta", "\t\tb", "  c", "\t\td"},
       {"top <- a", "[a] <- b", "end [b]", "[a] <- d", "end [d]", "end [a]", "end top"},
       "  3.0   invalid indent: now SS (last TT)\n  ==>   c\n"},
      {"a lexical error drops the line and, silently, its nested lines",
       {"\ta", "\t\t#x", "\t\t\tb", "\t\t\t\tc", "\t\td"},
       {"top <- a", "[a] <- d", "end [d]", "end [a]", "end top"},
       "  2.0   invalid char '#'\n  ==> #x\n"},
      {"lines nested under a comment are reported once",
       {"\ta", "\t\t// note", "\t\t\tb", "\t\t\t\tc", "\t\t\td", "\t\te"},
       {"top <- a", "[a] <- e", "end [e]", "end [a]", "end top"},
       "  3.0   " + orphan + "\n  ==> b\n  5.0   " + orphan + "\n  ==> d\n"},
      {"a new level deeper than the open blocks",
       {"\ta", "\t\tb", "\t\t\tc", "\td", "\t\t\t\te", "\td2"},
       {"top <- a", "[a] <- b", "[b] <- c", "end [c]", "end [b]", "end [a]", "top <- d", "end [d]", "top <- d2",
        "end [d2]", "end top"},
       "  5.0   " + orphan + "\n  ==> e\n"},
      {"lines of a failed line's block are ignored at any depth, also past a level",
       {"\ta", "\t\tb", "\t\t\tc", "\t\t\t\td", "\tfailed x", "\t\t\tdeep", "\t\t\t\tdeeper", "\t\t// c", "\t\t\tunder",
        "\t\tnear", "\t\t\t\t#lex", "\t\t\t\t\tunder it", "\te"},
       {"top <- a", "[a] <- b", "[b] <- c", "[c] <- d", "end [d]", "end [c]", "end [b]", "end [a]", "top <- failed x",
        "top <- e", "end [e]", "end top"},
       " 11.0   invalid char '#'\n  ==> #lex\n"},
      {"a known level with no open block",
       {"\ta", "\t\tb", "\t\t\tc", "\td", "\t\t\tf"},
       {"top <- a", "[a] <- b", "[b] <- c", "end [c]", "end [b]", "end [a]", "top <- d", "end [d]", "end top"},
       "  5.0   " + orphan + "\n  ==> f\n"},
  };
  for (const auto& c : cases) {
    // In the "failed x" case the lines below it are still lexed, so the bad # is reported although
    // its block is ignored. The line nested under it stays silent, and e at level 0 is the first
    // to be read again.
    Reading r(c.lines);
    EXPECT_EQ(r.journal, c.journal) << c.what;
    EXPECT_EQ(r.t.Reports(), c.reports) << c.what;
  }
}

TEST(Blocker, TokensLocateInTheBlockedLine) {
  readertest::Tools t;
  struct catcher : driverbottom::Interpreter {
    void Completed() override {}
    Interpreter* HaveTokens(driverbottom::Scope* scope, const driverbottom::Tokens& tokens) override {
      seen = tokens;
      this->scope = scope;
      // Answering itself meets the rule that an interpreter must not answer null.
      return this;
    }
    driverbottom::Tokens seen;
    driverbottom::Scope* scope = nullptr;
  };
  auto* top = driverbottom::New<catcher>();
  Blocker* blocker = NewBlocker(t.tools(), driverbottom::New<realLexer>(t.tools()), top);
  blocker->BeginFile("/scripts/s.mrvl");
  blocker->HaveLine(1, "comment");
  // The indentation, a space, a tab and two spaces, is the first one seen and so becomes level 0.
  // Without it the text has "show" at offsets 0 to 3 and two spaces after it, which puts x at
  // offset 6 and not at its raw position 10.
  blocker->HaveLine(2, " \t  show  x");
  ASSERT_EQ(top->seen.size(), 2u);
  const errorsink::Location* x = top->seen[1]->Loc();
  EXPECT_EQ(x->String(), "s.mrvl:2.6");
  EXPECT_EQ(x->Line->Indent, 0);
  EXPECT_EQ(x->Line->Text, "show  x");
  // The file record keeps the full path, while the printed location shows the short name.
  EXPECT_EQ(x->Line->File->File, "/scripts/s.mrvl");
  // The line's scope is fresh and nested in the top scope.
  EXPECT_EQ(t.tools().Repository->CurrentScope(), t.tools().Repository->TopScope());
  EXPECT_NE(top->scope, t.tools().Repository->TopScope());
}

// A null answer from HaveTokens does not mean "no nested lines"; it stops the program with a
// message naming the value to return instead.
TEST(Blocker, AnInterpreterAnsweringNoneStopsTheProgram) {
  readertest::Tools t;
  struct answersNone : driverbottom::Interpreter {
    void Completed() override {}
    Interpreter* HaveTokens(driverbottom::Scope*, const driverbottom::Tokens&) override { return nullptr; }
  };
  Blocker* blocker = NewBlocker(t.tools(), driverbottom::New<realLexer>(t.tools()), driverbottom::New<answersNone>());
  blocker->BeginFile("s.mrvl");
  testhelpers::StopCatcher catcher;
  try {
    // The tab is needed: without indentation the line would be commentary and would not reach the
    // interpreter.
    blocker->HaveLine(1, "\tx");
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.message, "handler cannot return nil; if no nested scope, return NoInnerScope");
  }
}

// Line i is indented by i spaces, so each line opens a block inside the one before. The long line
// then returns to a single space and completes all 5000 blocks at once.
TEST(Blocker, DeepNestingAndLongLinesNeedNoRecursion) {
  const int depth = 5000;
  std::vector<std::string> lines;
  for (int i = 1; i <= depth; ++i) lines.push_back(std::string(static_cast<size_t>(i), ' ') + "x");
  std::string longLine = " y";
  for (int i = 0; i < 100000; ++i) longLine += " z";
  lines.push_back(longLine);
  Reading r(lines);
  // The 5000 lines take entries 0 to 4999 and their ends 5000 to 9999. The long line is entry
  // 10000, followed by its own end and "end top", 10003 in all.
  ASSERT_EQ(r.journal.size(), static_cast<size_t>(2 * depth + 3));
  EXPECT_EQ(r.journal[depth - 1], "[x] <- x");
  EXPECT_EQ(r.journal[depth], "end [x]");
  EXPECT_EQ(r.journal[2 * depth - 1], "end [x]");
  EXPECT_EQ(r.journal[2 * depth].substr(0, 12), "top <- y z z");
  EXPECT_EQ(r.journal.back(), "end top");
  EXPECT_EQ(r.t.Reports(), "");
}

// A sink that keeps the locations it is given, to read them after the file was read.
class keepingSink : public errorsink::ErrorSink {
 public:
  bool HasErrors() override { return !kept.empty(); }
  // Only the pointer is kept, so later checks see whatever the location's line holds by then.
  void Report(const errorsink::Location* location, const std::string&) override { kept.push_back(location); }
  void Reportf(const errorsink::Location* location, std::string_view, const utils::Args&) override {
    kept.push_back(location);
  }
  std::vector<const errorsink::Location*> kept;
};

// The raw form of a line is refilled for each line; a report about it, and the commentary line
// that is still current when the file ends, must keep their own line.
TEST(Blocker, ReportsKeepTheirRawLine) {
  readertest::Tools t;
  auto* sink = driverbottom::New<keepingSink>();
  // Replaced before the lexer and the blocker are built from these tools, so neither can have
  // picked up the earlier reporter.
  t.tools().Reporter = errorsink::NewErrorReporter(sink);
  Journal journal;
  auto* top = driverbottom::New<readertest::RecordingInterpreter>(journal, "top");
  Blocker* blocker = NewBlocker(t.tools(), driverbottom::New<realLexer>(t.tools()), top);
  blocker->BeginFile("/scripts/s.mrvl");
  const std::vector<std::string> lines = {"\ta", " b", "\tc", "last words"};
  for (size_t n = 0; n < lines.size(); n++) blocker->HaveLine(static_cast<int>(n) + 1, lines[n]);
  blocker->EndFile();
  t.tools().Reporter->Report(0, "after the file");
  ASSERT_EQ(sink->kept.size(), 2u);
  EXPECT_EQ(sink->kept[0]->Line->Line, 2);
  EXPECT_EQ(sink->kept[0]->Line->Text, " b");
  EXPECT_EQ(sink->kept[1]->Line->Line, 4);
  EXPECT_EQ(sink->kept[1]->Line->Text, "last words");
  // Reading another file does not change what was kept.
  blocker->BeginFile("/scripts/t.mrvl");
  blocker->HaveLine(1, "other commentary");
  blocker->EndFile();
  EXPECT_EQ(sink->kept[1]->Line->Text, "last words");
}

}  // namespace
}  // namespace blocker
