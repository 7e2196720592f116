#include "parser/lexicator/lexer.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "morvel/driverbottom/coretools.h"
#include "morvel/errorsink/errorsink.h"
#include "morvel/utils/format.h"
#include "parser/lexicator/tokens.h"

namespace lexicator {
namespace {

using driverbottom::Tokens;

// A sink that keeps the reports as "offset: message".
class recordingSink : public errorsink::ErrorSink {
 public:
  bool HasErrors() override { return !reports.empty(); }
  void Report(const errorsink::Location* location, const std::string& message) override {
    reports.push_back(utils::Sprintf("%d: %s", {location->Offset, message}));
  }
  void Reportf(const errorsink::Location* location, std::string_view format, const utils::Args& args) override {
    Report(location, utils::Sprintf(format, args));
  }
  std::vector<std::string> reports;
};

// Each token as kind:content@position, separated by spaces.
std::string describe(const Tokens& toks) {
  std::string out;
  for (driverbottom::Token* t : toks) {
    if (!out.empty()) out += " ";
    if (auto* id = dynamic_cast<driverbottom::Identifier*>(t)) {
      out += "I:" + id->Id();
    } else if (auto* n = dynamic_cast<driverbottom::Number*>(t)) {
      out += utils::Sprintf("N:%v", {n->F64()});
    } else if (auto* s = dynamic_cast<driverbottom::StringI*>(t)) {
      out += "S:" + s->Text();
    } else if (auto* o = dynamic_cast<driverbottom::Operator*>(t)) {
      out += "O:" + o->Op();
    } else if (auto* p = dynamic_cast<driverbottom::Punc*>(t)) {
      out += std::string("P:") + p->Which();
    } else if (auto* a = dynamic_cast<driverbottom::Adverb*>(t)) {
      out += "A:" + a->Name();
    } else {
      out += "?";
    }
    out += utils::Sprintf("@%d", {t->Loc()->Offset});
  }
  return out;
}

struct Lexed {
  std::string tokens;
  std::string report;  // "" or the only report
  size_t reportCount;
};

Lexed lex(const std::string& text) {
  auto* sink = driverbottom::New<recordingSink>();
  driverbottom::CoreTools tools;
  tools.Reporter = errorsink::NewErrorReporter(sink);
  errorsink::LineLoc* line = errorsink::InFile("/dir/s.mrvl")->AtLine(3, 1, text);
  Tokens toks = NewLineLexicator(tools, "s.mrvl")->BlockedLine(line);
  for (driverbottom::Token* t : toks) {
    EXPECT_EQ(t->Loc()->Line, line) << text;
  }
  // A line with an error yields no tokens at all.
  if (!sink->reports.empty()) {
    EXPECT_TRUE(toks.empty()) << text;
  }
  return {describe(toks), sink->reports.empty() ? "" : sink->reports.front(), sink->reports.size()};
}

struct Case {
  std::string text;
  std::string tokens;
  std::string report;
};

TEST(LineLexicator, TokensAndMessages) {
  const std::vector<Case> cases = {
      // Nothing to lex.
      {"", "", ""},
      {" \t ", "", ""},
      {"// note", "", ""},
      {"show x // note", "I:show@0 I:x@5", ""},
      {"x // it's 'unterminated", "I:x@0", ""},
      {"a//b", "I:a@0", ""},
      {"a +//b", "I:a@0 O:+//@2 I:b@5", ""},
      {"a //", "I:a@0", ""},
      // Operators need no spaces; one run is one token.
      {"a+b", "I:a@0 O:+@1 I:b@2", ""},
      {"x=>y", "I:x@0 O:=>@1 I:y@3", ""},
      {"p<-1", "I:p@0 O:<-@1 N:1@3", ""},
      {"a=-1", "I:a@0 O:=-@1 N:1@3", ""},
      {"a ->", "I:a@0 O:->@2", ""},
      // Identifiers: dots belong to them, characters of no class vanish inside them.
      {"files.dir", "I:files.dir@0", ""},
      {".5", "I:.5@0", ""},
      {"ab#cd", "I:abcd@0", ""},
      {"a@b", "I:ab@0", ""},
      {"#x", "", "0: invalid char '#'"},
      {"x ?", "", "2: invalid char '?'"},
      {"x'a'", "", "1: space required after identifier before string"},
      // Punctuation stands alone.
      {"f(a,[b]):{}", "I:f@0 P:(@1 I:a@2 P:,@3 P:[@4 I:b@5 P:]@6 P:)@7 P::@8 P:{@9 P:}@10", ""},
      // Numbers and how a run is cut back.
      {"12", "N:12@0", ""},
      {"1e-3", "N:0.001@0", ""},
      {"0x1F", "N:31@0", ""},
      {"0xFF", "N:255@0", ""},
      {"0x-1F", "N:-31@0", ""},
      {"3-1", "N:3@0 O:-@1 N:1@2", ""},
      {"12abc", "N:12@0 I:abc@2", ""},
      {"2.5.1", "N:2.5@0 I:.1@3", ""},
      {"1e400", "N:1e+40@0 N:0@4", ""},
      {"12_3", "N:12@0 I:_3@2", ""},
      {"0x1g", "N:1@0 I:g@3", ""},
      {"0X1F", "N:0@0 I:X1F@1", ""},
      {"x 0xg", "", "2: not a valid number: 0x"},
      {"0x", "", "0: not a valid number: 0x"},
      {"1'a'", "", "1: space required after identifier before string"},
      {"1+'a'", "", "2: space required after identifier before string"},
      // Strings.
      {"'it''s'", "S:it's@1", ""},
      {"\"it's\"", "S:it's@1", ""},
      {"'a\\b \"c'", "S:a\\b \"c@1", ""},
      {"''", "S:@1", ""},
      {"x ''", "I:x@0 S:@3", ""},
      {"'a'\"b\"", "S:a@1 S:b@4", ""},
      {"'a'(", "S:a@1 P:(@3", ""},
      {"'", "", "1: unterminated string"},
      {"x 'abc", "", "3: unterminated string"},
      {"'it''", "", "1: unterminated string"},
      {"'a'+'b'", "", "3: space required after string before number"},
      {"'a' + 'b'", "S:a@1 O:+@4 S:b@7", ""},
      {"'a'x", "", "3: space required after string before identifier"},
      {"'a'.", "", "3: space required after string before identifier"},
      // Adverbs.
      {"@name", "A:name@1", ""},
      {"@name x", "A:name@1 I:x@6", ""},
      {"@", "", "0: adverb name required"},
      {"x @", "", "2: adverb name required"},
      {"@ x", "", "1: adverb name required"},
      {"@x1", "", "2: space required after adverb"},
      {"@a.b", "", "2: space required after adverb"},
      {"@a(", "", "2: space required after adverb"},
      // The caller strips the indentation; a text still starting with white space is reported.
      {" x", "", "0: cannot have leading spaces on a line"},
  };
  for (const Case& c : cases) {
    const Lexed got = lex(c.text);
    EXPECT_EQ(got.tokens, c.tokens) << "text: " << c.text;
    EXPECT_EQ(got.report, c.report) << "text: " << c.text;
    EXPECT_LE(got.reportCount, 1u) << "text: " << c.text;
    // An all-ASCII text is lexed byte by byte; with a trailing no-break space (white space
    // outside ASCII) the same text goes through the code-point path and must answer the same.
    // Only a bare at sign at the end differs: the white space is then what it is reported at.
    if (c.report.ends_with("adverb name required")) continue;
    const Lexed wide = lex(c.text + "\xC2\xA0");
    EXPECT_EQ(wide.tokens, c.tokens) << "text with a no-break space: " << c.text;
    EXPECT_EQ(wide.report, c.report) << "text with a no-break space: " << c.text;
  }
}

// Positions count characters, not bytes; bytes that are not UTF-8 become U+FFFD.
TEST(LineLexicator, UnicodeText) {
  const std::vector<Case> cases = {
      {"\xC3\xA9t\xC3\xA9 x", "I:\xC3\xA9t\xC3\xA9@0 I:x@4", ""},
      {"ab\xFF"
       "cd y",
       "I:abcd@0 I:y@6", ""},                                      // U+FFFD vanishes inside an identifier
      {"'\xE2\x82' z", "S:\xEF\xBF\xBD\xEF\xBF\xBD@1 I:z@5", ""},  // a cut sequence: one U+FFFD per byte
      {"x \xFF", "", "2: invalid char '\xEF\xBF\xBD'"},
      {"a\xC2\xA0"
       "b\xE3\x80\x80"
       "c",
       "I:a@0 I:b@2 I:c@4", ""},                    // no-break and ideographic spaces
      {"\xD9\xA3", "", "0: not a valid number: "},  // a decimal digit no conversion takes
      {"@\xC3\xA9t\xC3\xA9", "A:\xC3\xA9t\xC3\xA9@1", ""},
  };
  for (const Case& c : cases) {
    const Lexed got = lex(c.text);
    EXPECT_EQ(got.tokens, c.tokens) << "text: " << c.text;
    EXPECT_EQ(got.report, c.report) << "text: " << c.text;
  }
}

// Long lines lex whole; number runs cut back again and again stay linear.
TEST(LineLexicator, LongLines) {
  std::string sum = "1";
  for (int i = 0; i < 20000; i++) sum += "+1";
  const Lexed got = lex(sum);
  EXPECT_EQ(got.report, "");
  EXPECT_EQ(std::count(got.tokens.begin(), got.tokens.end(), ' '), 40000);
  EXPECT_TRUE(got.tokens.ends_with("N:1@39998 O:+@39999 N:1@40000")) << got.tokens.substr(got.tokens.size() - 40);

  // 3000 nines: each number takes the 308 that fit, the rest is lexed again.
  const Lexed nines = lex(std::string(3000, '9'));
  EXPECT_EQ(nines.report, "");
  EXPECT_TRUE(nines.tokens.starts_with("N:1e+308@0 N:1e+308@308 N:1e+308@616 ")) << nines.tokens.substr(0, 60);

  const std::string word(100000, 'w');
  EXPECT_EQ(lex("'" + word + "' " + word).tokens, "S:" + word + "@1 I:" + word + "@100003");
}

// The message and its position through the real console format.
TEST(LineLexicator, ReportsThroughTheSink) {
  char path[] = "/tmp/lexer_test_XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  driverbottom::CoreTools tools;
  auto* reporter = errorsink::NewErrorReporter(errorsink::NewFileSink(path));
  tools.Reporter = reporter;
  Lexicator* lexer = NewLineLexicator(tools, "s.mrvl");
  errorsink::FileLoc* file = errorsink::InFile("/dir/s.mrvl");
  EXPECT_EQ(describe(lexer->BlockedLine(file->AtLine(12, 1, "show x"))), "I:show@0 I:x@5");
  EXPECT_FALSE(reporter->HasErrors());
  EXPECT_TRUE(lexer->BlockedLine(file->AtLine(14, 1, "show 'a'b")).empty());
  EXPECT_TRUE(reporter->HasErrors());
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_EQ(text.str(), " 14.8   space required after string before identifier\n  ==> show 'a'b\n");
  std::remove(path);
}

}  // namespace
}  // namespace lexicator
