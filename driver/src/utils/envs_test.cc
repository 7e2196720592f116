/*
 * Checks the environment file format, the three outcomes of reading (table, missing file, error),
 * the setting of variables and the wording of the hint. Files are written to a scratch directory
 * that goes away with the test. The log is captured to show that names appear in it and values do
 * not.
 */
#include "morvel/utils/envs.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>

#include "morvel/testhelpers/stopcatcher.h"
#include "utils/utils_testing.h"

namespace {

TEST(ReadEnvs, TheFileFormat) {
  utilstest::ScratchDir dir;
  // The later A=3 replaces A=1, the carriage return goes with its line end, and the blanks around
  // the = of B survive, giving the name "B " and the value " two".
  auto [envs, err] =
      utils::ReadEnvs(dir.Write("prod.envs", "# a comment\n\n  A=1  \nB = two\nC==x\r\nA=3\n  # indented comment"));
  EXPECT_FALSE(err);
  ASSERT_TRUE(envs);
  EXPECT_EQ(*envs, (utils::Envs{{"A", "3"}, {"B ", " two"}, {"C", "=x"}}));
}

TEST(ReadEnvs, OnlyCommentsGiveAnEmptyTable) {
  utilstest::ScratchDir dir;
  auto [envs, err] = utils::ReadEnvs(dir.Write("prod.envs", "# nothing here\n\n"));
  EXPECT_FALSE(err);
  // The table must be present though empty; an absent one would mean that the file does not exist.
  ASSERT_TRUE(envs);
  EXPECT_TRUE(envs->empty());
}

TEST(ReadEnvs, MissingFileIsNoErrorAndUnreadableFileIs) {
  utilstest::ScratchDir dir;
  auto missing = utils::ReadEnvs(dir.path() + "/none.envs");
  EXPECT_FALSE(missing.envs);
  EXPECT_FALSE(missing.err);
  auto unreadable = utils::ReadEnvs(dir.path());  // a directory cannot be read as lines
  EXPECT_FALSE(unreadable.envs);
  EXPECT_NE(unreadable.err.Text().find(dir.path()), std::string::npos) << unreadable.err.Text();
}

TEST(ReadEnvs, LineWithoutEqualsStops) {
  utilstest::ScratchDir dir;
  std::string file = dir.Write("bad.envs", "A=1\n   just words  \n");
  // Must be in place before ReadEnvs runs, so that the stop can be caught below.
  testhelpers::StopCatcher catcher;
  try {
    utils::ReadEnvs(file);
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.status, 2);
    // The message quotes the line after stripping, so the blanks around it in the file are gone.
    EXPECT_EQ(stop.message, "env var did not have =: just words");
  }
}

TEST(SetEnvs, SetsVariablesAndLogsNamesNeverValues) {
  std::string logged;
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged += line; });
  utils::SetEnvs({{"MORVEL_TEST_ONE", "secret-1"}, {"MORVEL_TEST_TWO", " secret 2"}, {"", "secret-3"}});
  // The callback writes to a local string, so the previous output is put back before that string
  // goes away.
  utils::SetLogOutput(previous);
  EXPECT_STREQ(std::getenv("MORVEL_TEST_ONE"), "secret-1");
  EXPECT_STREQ(std::getenv("MORVEL_TEST_TWO"), " secret 2");
  EXPECT_NE(logged.find("MORVEL_TEST_ONE"), std::string::npos);
  EXPECT_NE(logged.find("MORVEL_TEST_TWO"), std::string::npos);
  // The three values share the word secret, so one search covers them all.
  EXPECT_EQ(logged.find("secret"), std::string::npos) << logged;
  // One line per variable that was set; the empty name is skipped without a word.
  EXPECT_EQ(std::count(logged.begin(), logged.end(), '\n'), 2) << logged;
}

}  // namespace

TEST(EnvsNotFoundHint, NamesTheFoldersAndTheFilesFoundThere) {
  utilstest::ScratchDir a, b;
  a.Write("prod.envs", "");
  a.Write("site.mrvl", "");
  b.Write("test.envs", "");
  b.Write("deva.envs", "");
  // Never created, so listing it fails and the hint marks the folder as unreadable.
  const std::string missing = a.path() + "/none";
  struct Case {
    std::vector<std::string> dirs;
    std::string file, want;
  } cases[] = {
      {{a.path(), b.path()}, "dev.envs",
       "looked for dev.envs in " + a.path() + ", " + b.path() + "; the environment files there are " + a.path() +
           "/prod.envs, " + b.path() + "/deva.envs, " + b.path() + "/test.envs: did you mean -e deva?"},
      {{a.path()}, "staging.envs", "looked for staging.envs in " + a.path() + "; the environment files there are " +
                                       a.path() + "/prod.envs"},
      {{missing}, "dev.envs",
       "looked for dev.envs in " + missing + " (cannot be read); there are no environment files (*.envs) there"},
  };
  // For dev.envs the stem dev is close to deva, while staging has nothing close and gets no
  // suggestion. Files are listed by folder and then by name, so deva comes before test although it
  // was written later, and site.mrvl is left out.
  for (const Case& c : cases) EXPECT_EQ(utils::EnvsNotFoundHint(c.dirs, c.file), c.want) << c.file;
}
