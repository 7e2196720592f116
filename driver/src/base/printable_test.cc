/*
 * Checks the printable form in both directions, first against a table of texts, then over all byte
 * values and at the edges of the escape syntax. The last tests go through the log functions to see
 * where that form is applied: a logged line is escaped, and so is a stop that goes through the
 * logger. They replace the process-wide log output or run in a child process, since a stop ends
 * the process.
 */
#include "morvel/utils/printable.h"

#include <gtest/gtest.h>

#include <string>

#include "morvel/utils/log.h"

namespace {

struct Case {
  std::string text;
  std::string printable;
  // Describes text, not printable, which is valid UTF-8 in every row.
  bool utf8;
};

// Each row: a text, its printable form, and whether it is valid UTF-8. Every printable form
// decodes back to the text.
const Case cases[] = {
    {"", "", true},
    {"index.html", "index.html", true},
    {"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.html", "caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80.html", true},
    {"a\nPlan: 0 to create", "a\\#012Plan: 0 to create", true},
    {"\x1b[31mred\x1b[0m", "\\#033[31mred\\#033[0m", true},
    {std::string("nul\0tab\tcr\rdel\x7f", 15), "nul\\#000tab\\#011cr\\#015del\\#177", true},
    {"csi\xc2\x9b" "2J nbsp\xc2\xa0", "csi\\#302\\#2332J nbsp\xc2\xa0", true},  // a C1 control, then U+00A0
    {"caf\xe9.html", "caf\\#351.html", false},                                  // Latin-1
    {"\x80\xbf", "\\#200\\#277", false},                                        // stray continuations
    {"cut\xe2\x82", "cut\\#342\\#202", false},                                  // truncated at the end
    {"\xe2\x82x", "\\#342\\#202x", false},                                      // truncated before ASCII
    {"\xc0\xaf", "\\#300\\#257", false},                                        // overlong "/"
    {"\xed\xa0\x80", "\\#355\\#240\\#200", false},                              // a surrogate
    {"\xf4\x90\x80\x80", "\\#364\\#220\\#200\\#200", false},                    // above U+10FFFF
    {"\xff\xfe", "\\#377\\#376", false},
    {"back\\slash \\n \\#012", "back\\slash \\n \\#134#012", true},            // "\#" is always an escape
    {"end\\", "end\\", true},
    {"\\\\#", "\\\\#134#", true},
};

TEST(Printable, EscapesControlsBrokenUtf8AndItsOwnForm) {
  for (const Case& c : cases) {
    EXPECT_EQ(utils::Printable(c.text), c.printable) << c.printable;
    EXPECT_EQ(utils::FromPrintable(c.printable), c.text) << c.printable;
    EXPECT_EQ(utils::IsUtf8(c.text), c.utf8) << c.printable;
    // Holds for the broken rows too, because each bad byte turns into ASCII.
    EXPECT_TRUE(utils::IsUtf8(utils::Printable(c.text))) << c.printable;
  }
}

TEST(Printable, EveryByteRoundTrips) {
  std::string all;
  // In rising order no lead byte is followed by a continuation byte, so everything from 0x80 up
  // comes out as escapes.
  for (int b = 0; b < 256; b++) all += static_cast<char>(b);
  std::string shown = utils::Printable(all);
  EXPECT_EQ(utils::FromPrintable(shown), all);
  for (unsigned char c : shown) EXPECT_TRUE(c >= 0x20 && c != 0x7f) << int(c);
}

// Only the last newline ends the line; one before it is content, so "two\n\n" keeps one and
// escapes the other.
TEST(Printable, ALineKeepsOnlyItsFinalNewline) {
  const std::pair<std::string, std::string> lines[] = {
      {"copied a\nb\n", "copied a\\#012b\n"},
      {"no newline", "no newline"},
      {"two\n\n", "two\\#012\n"},
      {"\n", "\n"},
  };
  for (const auto& [text, line] : lines) EXPECT_EQ(utils::PrintableLine(text), line) << line;
}

// Too short, above 377 or holding an 8, a sequence stays as it is. "\#101" does decode, to A (65),
// though Printable itself would not write A that way.
TEST(Printable, WhatIsNotAnEscapeDecodesAsItself) {
  const std::pair<std::string, std::string> texts[] = {
      {"\\#", "\\#"}, {"\\#01", "\\#01"}, {"\\#400", "\\#400"}, {"\\#08x", "\\#08x"}, {"\\#101", "A"},
  };
  for (const auto& [text, bytes] : texts) EXPECT_EQ(utils::FromPrintable(text), bytes) << text;
}

}  // namespace

namespace {

// The log sink escapes what its text holds; a stop with status 2 is written as given.
TEST(PrintableLog, ALogLineIsOneLine) {
  std::string got;
  auto previous = utils::SetLogOutput([&](std::string_view line) { got = line; });
  utils::Logf("local: copied %s\n", {std::string("a\n2025/01/01 00:00:00 forged \x1b[2J\xe9")});
  // Put back before the checks, since a failing ASSERT leaves the test at once and the lambda
  // refers to the local got.
  utils::SetLogOutput(previous);
  // The time stamp takes 20 bytes: 10 for the date, 8 for the time and a space after each. The
  // text starts at offset 20.
  ASSERT_GT(got.size(), 20u);
  EXPECT_EQ(got.substr(20), "local: copied a\\#0122025/01/01 00:00:00 forged \\#033[2J\\#351\n");
}

TEST(PrintableLogDeathTest, StopsKeepTheirTextOrEscapeThroughTheLogger) {
  // The message already ends in a newline, so no second one is added.
  EXPECT_EXIT(utils::Stop("first\nsecond\n"), testing::ExitedWithCode(2), "^first\nsecond\n$");
  // No "^" here, because a time stamp comes first. The pattern is a regular expression: four
  // backslashes in the source match one in the output.
  EXPECT_EXIT(utils::StopThroughLogger("cannot remove a\nb"), testing::ExitedWithCode(1),
              " cannot remove a\\\\#012b\n$");
}

}  // namespace
