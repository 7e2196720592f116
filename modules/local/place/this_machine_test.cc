/*
 * Runs the shared machine contracts against the real machine the tests run on, each in a new
 * temporary directory removed at the end. The contracts get a callback that runs shell commands
 * here, to set up or inspect what they need. The last test pins the exact error texts of two
 * failing calls.
 */
#include "place/this_machine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "place/machine_contract.h"

namespace {

TEST(ThisMachine, AnswersAsEveryMachineMust) {
  // Skips before the directory is made, so nothing is left behind.
  if (::geteuid() != 0) GTEST_SKIP() << "the contract gives a file to another owner, which needs root";
  // mkdtemp writes the chosen name over the X characters, so this must be a writable array and not
  // a pointer to a literal.
  char pattern[] = "/tmp/local_place.XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  local::contract::CheckMachineContract(local::ThisMachine::Get(), root, [](const std::string& command) {
    // A failed assertion leaves this lambda, not the contract that called it.
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  });
  std::filesystem::remove_all(root);
}

TEST(ThisMachine, RunsAProgramAsEveryMachineMust) {
  char pattern[] = "/tmp/local_place.XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  local::contract::CheckRunProgram(local::ThisMachine::Get(), root, [](const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  });
  std::filesystem::remove_all(root);
}

TEST(ThisMachine, WritesFilesAndLinksWithTheirOwnersAsEveryMachineMust) {
  if (::geteuid() != 0) GTEST_SKIP() << "the contract gives files to another owner, which needs root";
  char pattern[] = "/tmp/local_place.XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  local::contract::CheckFileContract(local::ThisMachine::Get(), root, [](const std::string& command) {
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
  });
  std::filesystem::remove_all(root);
}

TEST(ThisMachine, AFailureIsAnAnswerWithItsReason) {
  char pattern[] = "/tmp/local_place.XXXXXX";
  const std::string root = ::mkdtemp(pattern);
  local::ThisMachine& here = local::ThisMachine::Get();
  // A regular file stands where both calls below need a directory.
  ASSERT_EQ(std::system(("touch '" + root + "/file'").c_str()), 0);
  local::Done done = here.MakeDirectory(root + "/file/sub", false, 0);
  EXPECT_EQ(done.error, "cannot create the directory " + root + "/file/sub: Not a directory");
  // A failed call must not report a change as well.
  EXPECT_TRUE(done.lines.empty());
  EXPECT_EQ(here.WriteFile(root + "/file/x", "x", false, "wrote", corebottom::PathChange::WRITTEN).error,
            root + "/file exists and is not a directory");
  std::filesystem::remove_all(root);
}

}  // namespace
