/*
 * Checks what callers can observe of tokens: their printed forms, short descriptions, matching,
 * interfaces and dumps. Each test makes its tokens through the factories on a sample line, mostly
 * with line7, and compares exact strings. The expected strings therefore fix the output format,
 * and a change to the printing methods has to be matched here.
 */
#include "parser/lexicator/tokens.h"

#include <gtest/gtest.h>

#include <string>

#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/dump.h"
#include "morvel/utils/writer.h"

namespace lexicator {
namespace {

// In this text offset 3 is the a inside the quotes and offset 8 the start of 0x10, which is 16;
// several tests use these places. The directory is not part of the printed location.
errorsink::LineLoc* line7() { return errorsink::InFile("/srv/scripts/web.mrvl")->AtLine(7, 1, "x 'a b' 0x10"); }

// The writer sends its output to out, so the text is read after DumpTo has returned.
std::string dump(driverbottom::Describable* d) {
  utils::StringWriter out;
  d->DumpTo(*utils::NewIndentWriter(out));
  return out.text;
}

TEST(Tokens, TextForms) {
  errorsink::LineLoc* line = line7();
  EXPECT_EQ(NewIdentifierToken(line, 4, "x")->String(), "web.mrvl:7.4 x");
  EXPECT_EQ(NewNumberToken(line, 2, 2.5)->String(), "web.mrvl:7.2 2.5");
  // A large value switches to exponent form under %v.
  EXPECT_EQ(NewNumberToken(line, 2, 1e21)->String(), "web.mrvl:7.2 1e+21");
  EXPECT_EQ(NewOperatorToken(line, 1, "<=")->String(), "web.mrvl:7.1 <=");
  EXPECT_EQ(NewPuncToken(line, 3, '(')->String(), "web.mrvl:7.3 (");
  EXPECT_EQ(NewAdverbToken(line, 1, "name")->String(), "web.mrvl:7.1 name");
  // A bare BaseToken shows the location text alone, which the other kinds put before their own.
  EXPECT_EQ(driverbottom::New<BaseToken>(line->MakeLocation(5))->String(), "web.mrvl:7.5");
  // A string token is its bare text.
  EXPECT_EQ(NewStringToken(line, 3, "a b")->String(), "a b");

  // Built-in constants have a location without a file, or none at all.
  errorsink::LineLoc* noFile = driverbottom::New<errorsink::LineLoc>();
  EXPECT_EQ(NewNumberToken(noFile, 0, 1.0)->String(), "<no loc> 1");
  EXPECT_EQ(NewIdentifierToken(static_cast<const errorsink::Location*>(nullptr), "k")->String(), "<no loc> k");

  // A token made without a location has none; one made with a location keeps its copy, at
  // offset 0 as anywhere else.
  EXPECT_EQ(NewIdentifierToken(static_cast<const errorsink::Location*>(nullptr), "k")->Loc(), nullptr);
  // Loc() points at the copy inside the token, so it stays usable after the factory's temporary
  // location is gone.
  const errorsink::Location* atStart = NewIdentifierToken(noFile, 0, "k")->Loc();
  // Asserts, since the next lines dereference the pointer.
  ASSERT_NE(atStart, nullptr);
  EXPECT_EQ(atStart->Line, noFile);
  EXPECT_EQ(atStart->Offset, 0);
}

// The three kinds differ: a number is wrapped and has six decimals, a string carries its location,
// an identifier is its text alone.
TEST(Tokens, ShortDescriptions) {
  errorsink::LineLoc* line = line7();
  EXPECT_EQ(NewNumberToken(line, 8, 16)->ShortDescription(), "Number[16.000000]");
  EXPECT_EQ(NewStringToken(line, 3, "a b")->ShortDescription(), "web.mrvl:7.3 a b");
  EXPECT_EQ(NewIdentifierToken(line, 0, "x")->ShortDescription(), "x");
}

TEST(Tokens, Tests) {
  errorsink::LineLoc* line = line7();
  driverbottom::Operator* le = NewOperatorToken(line, 0, "<=");
  EXPECT_TRUE(le->Is("<="));
  EXPECT_FALSE(le->Is("<"));
  // Is compares the whole text, so neither a prefix nor a longer operator matches.
  EXPECT_FALSE(le->Is("<=="));
  driverbottom::Punc* open = NewPuncToken(line, 0, '(');
  EXPECT_TRUE(open->Is('('));
  EXPECT_FALSE(open->Is(')'));
  EXPECT_EQ(open->Which(), '(');

  // A number token is a number expression and an AsNumber, a string token a string expression.
  driverbottom::Number* n = NewNumberToken(line, 8, 16);
  EXPECT_NE(dynamic_cast<driverbottom::Token*>(n), nullptr);
  ASSERT_NE(dynamic_cast<driverbottom::AsNumber*>(n), nullptr);
  EXPECT_EQ(dynamic_cast<driverbottom::AsNumber*>(n)->F64(), 16.0);
  EXPECT_NE(dynamic_cast<driverbottom::Token*>(NewStringToken(line, 3, "a b")), nullptr);
  // An identifier is a token but not an expression, unlike numbers and strings.
  EXPECT_EQ(dynamic_cast<driverbottom::Expr*>(NewIdentifierToken(line, 0, "x")), nullptr);
}

// The location comes first in the braces, then the quoted text if the kind has one; a number has
// its value in the heading instead.
TEST(Tokens, Dumps) {
  errorsink::LineLoc* line = line7();
  EXPECT_EQ(dump(NewIdentifierToken(line, 0, "x")), "Identifier {\n\t_where_: web.mrvl:7.0\n\t\"x\"\n}\n");
  EXPECT_EQ(dump(NewNumberToken(line, 8, 16)), "Number[16.000000] {\n\t_where_: web.mrvl:7.8\n}\n");
  EXPECT_EQ(dump(NewStringToken(line, 3, "a b")), "String {\n\t_where_: web.mrvl:7.3\n\t\"a b\"\n}\n");
}

}  // namespace
}  // namespace lexicator
