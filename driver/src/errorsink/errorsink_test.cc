/*
 * Checks locations, sinks and the reporter by what a caller can observe: position texts and their
 * ordering, the exact output in a file or on standard output, and HasErrors. File tests write into
 * a fresh temporary directory and read the whole file back, so padding and line ends count as
 * well. Tests that register a secret or redirect the log undo that before comparing results,
 * because both settings outlive a single test.
 */
#include "morvel/errorsink/errorsink.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "morvel/utils/log.h"
#include "morvel/utils/secrets.h"

namespace {

using errorsink::InFile;
using errorsink::Location;

// A file that cannot be opened reads as an empty string, so a missing report file shows up as a
// failed comparison.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

std::string TempDir() {
  // An array rather than a pointer to the literal, because mkdtemp overwrites the X's in place.
  char tmpl[] = "/tmp/errorsink_test.XXXXXX";
  return mkdtemp(tmpl);
}

TEST(Location, TextForms) {
  auto* line = InFile("/x/y/s.mrvl")->AtLine(3, 1, "ensure x");
  // String shows only the last part of the path, while the location's InFile leaves the file out
  // altogether.
  EXPECT_EQ(line->MakeLocation(0)->String(), "s.mrvl:3.0");
  EXPECT_EQ(line->MakeLocation(4)->InFile(), "3.4");
  errorsink::LineLoc noFile;
  EXPECT_EQ(noFile.MakeLocation(0)->String(), "<no loc>");
  EXPECT_EQ(Location().String(), "<no loc>");
}

TEST(Location, ComparedToOrdersByFileThenLineThenOffset) {
  auto* a2 = InFile("a")->AtLine(2, 0, "");
  auto* b1 = InFile("b")->AtLine(1, 0, "");
  // The file name outweighs the rest: a at 2.9 comes before b at 1.0 despite its larger line and
  // offset.
  EXPECT_EQ(a2->MakeLocation(9)->ComparedTo(*b1->MakeLocation(0)), -1);
  EXPECT_EQ(b1->MakeLocation(0)->ComparedTo(*a2->MakeLocation(9)), 1);
  EXPECT_EQ(a2->MakeLocation(1)->ComparedTo(*a2->MakeLocation(3)), -1);
  EXPECT_EQ(a2->MakeLocation(3)->ComparedTo(*a2->MakeLocation(3)), 0);
  EXPECT_EQ(InFile("a")->AtLine(3, 0, "")->MakeLocation(0)->ComparedTo(*a2->MakeLocation(7)), 1);
}

TEST(Sink, WritesPositionMessageAndLineInOrder) {
  std::string path = TempDir() + "/errors.txt";
  auto* sink = errorsink::NewFileSink(path);
  auto* file = InFile("/s/a.mrvl");
  EXPECT_FALSE(sink->HasErrors());
  sink->Reportf(file->AtLine(12, 1, "ensure x y")->MakeLocation(5), "could not resolve symbol %s", {"x"});
  EXPECT_TRUE(sink->HasErrors());
  sink->Report(file->AtLine(1234, 0, "last")->MakeLocation(12), "second");
  // The line number is right-aligned and the offset left-aligned, each in three columns, followed
  // by a space; 1234 is wider than its column and is written in full.
  EXPECT_EQ(Slurp(path),
            " 12.5   could not resolve symbol x\n"
            "  ==> ensure x y\n"
            "1234.12  second\n"
            "  ==> last\n");
}

// A report never holds a secret, in its message or in the line it shows.
TEST(Sink, MasksSecretsInTheMessageAndTheLine) {
  std::string path = TempDir() + "/errors.txt";
  auto* sink = errorsink::NewFileSink(path);
  utils::AddSecret("hunter2");
  // The line break in the message comes out as the text \#012, which keeps the message on one line
  // of the file.
  sink->Report(InFile("/s/a.mrvl")->AtLine(3, 1, "content <- secret \"hunter2\"")->MakeLocation(4),
               "cannot write /srv/hunter2\nnow");
  // Without a location there is no source line to show, so no "==>" line follows, but the message
  // is still masked.
  sink->Report(nullptr, "no line: hunter2");
  utils::ForgetSecretsForTests();
  EXPECT_EQ(Slurp(path),
            "  3.4   cannot write /srv/(secret)\\#012now\n"
            "  ==> content <- secret \"(secret)\"\n"
            "<no loc> no line: (secret)\n");
}

TEST(Sink, ConsoleWritesToStandardOutput) {
  auto* sink = errorsink::NewConsoleSink();
  testing::internal::CaptureStdout();
  sink->Report(InFile("a.mrvl")->AtLine(2, 0, "x")->MakeLocation(0), "bad");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "  2.0   bad\n  ==> x\n");
  EXPECT_TRUE(sink->HasErrors());
}

TEST(Sink, FileIsCreatedOnFirstReportAndRetriedAfterFailure) {
  std::string dir = TempDir() + "/later";
  std::string path = dir + "/errors.txt";
  auto* sink = errorsink::NewFileSink(path);
  std::string logged;
  // The callback refers to the local string logged, so the previous output has to be restored
  // before this test ends.
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged += line; });
  auto* loc = InFile("a.mrvl")->AtLine(1, 0, "t")->MakeLocation(0);
  sink->Report(loc, "lost");
  utils::SetLogOutput(previous);
  // A report counts as an error even though it could not be written.
  EXPECT_TRUE(sink->HasErrors());
  EXPECT_NE(logged.find("cannot create file at " + path + ": "), std::string::npos) << logged;
  // Creating the missing directory lets the next report open the file; "lost" is not written
  // again, only "kept" appears.
  ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
  sink->Report(loc, "kept");
  EXPECT_EQ(Slurp(path), "  1.0   kept\n  ==> t\n");
}

TEST(Reporter, ReportsAtCurrentLineOrGivenLocation) {
  std::string path = TempDir() + "/errors.txt";
  auto* sink = errorsink::NewFileSink(path);
  auto* reporter = errorsink::NewErrorReporter(sink);
  EXPECT_EQ(reporter->Sink(), sink);
  auto* file = InFile("a.mrvl");
  auto* first = file->AtLine(1, 0, "first");
  reporter->At(first);
  reporter->At(file->AtLine(2, 1, "second"));
  reporter->Reportf(3, "at %d", {3});
  // A given location applies to this one report: the current line stays the second, so the next
  // report lands at 2.0.
  reporter->ReportAtf(first->MakeLocation(1), "back at %s", {"one"});
  reporter->Report(0, "plain");
  EXPECT_TRUE(reporter->HasErrors());
  EXPECT_EQ(Slurp(path),
            "  2.3   at 3\n  ==> second\n"
            "  1.1   back at one\n  ==> first\n"
            "  2.0   plain\n  ==> second\n");
}

TEST(Reporter, ReportBeforeAnyLineStillReachesTheConsoleAndCounts) {
  auto* reporter = errorsink::NewErrorReporter(errorsink::NewConsoleSink());
  testing::internal::CaptureStdout();
  // No call to At came first, so the position reads "<no loc>" and the offset 0 is not shown.
  reporter->Reportf(0, "could not open file %s: %v", {"a.mrvl", "gone"});
  reporter->ReportAtf(nullptr, "no location");
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "<no loc> could not open file a.mrvl: gone\n<no loc> no location\n");
  EXPECT_TRUE(reporter->HasErrors());
}

}  // namespace
