#include "runmain/runmain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "vars/fakes.h"

namespace {

using driverbottom::New;
using fakes::Journal;

struct Handled {
  fakes::World w;
  std::string out;
  Journal journal;

  explicit Handled(const std::vector<std::string>& args) {
    w.repo->forms = {New<fakes::Target>(&w, "web"), New<fakes::Target>(&w, "api")};
    auto* driver = New<fakes::Driver>(&w);
    testing::internal::CaptureStdout();
    runmain::MakeMainHandler(w.tools)->RunWithArgs(*driver, args);
    std::fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    journal = w.Take();
  }
  bool deployed(const std::string& target) {
    for (const auto& line : journal)
      if (line == target + ".UpdateReality" || line == target + ".TearDown") return true;
    return false;
  }
  bool read() { return std::find(journal.begin(), journal.end(), "DoStuff") != journal.end(); }
};

TEST(MainHandler, UnknownOptionsArePrintedAndNothingIsDeployed) {
  Handled run({"web", "-x", "api", "-", "--Destroy"});
  Journal told;
  for (const auto& line : run.journal)
    if (line.rfind("UserError ", 0) == 0) told.push_back(line);
  EXPECT_EQ(told, (Journal{"UserError unknown option: -x\n", "UserError unknown option: -\n",
                           "UserError unknown option: --Destroy\n"}));
  EXPECT_EQ(run.out, "");
  EXPECT_FALSE(run.read());
}

TEST(MainHandler, OptionsApplyToEveryTargetWhereverTheyStand) {
  Handled run({"web", "--teardown", "api", "--destroy"});
  EXPECT_TRUE(run.w.options->TearDown);
  EXPECT_TRUE(run.w.options->Destroy);
  EXPECT_EQ(std::count(run.journal.begin(), run.journal.end(), "DoStuff"), 1);
  EXPECT_TRUE(run.deployed("web"));
  EXPECT_TRUE(run.deployed("api"));
  EXPECT_EQ(run.out, "");
}

TEST(MainHandler, WithoutTargetsNothingIsRead) {
  Handled run({"--destroy"});
  EXPECT_TRUE(run.w.options->Destroy);
  EXPECT_FALSE(run.w.options->TearDown);
  EXPECT_FALSE(run.read());
  EXPECT_EQ(run.out, "");
}

TEST(MainHandler, AFailedTargetEndsTheRun) {
  Handled run({"", "web"});
  // Once from finding the targets, once more (with its newline) from the main handler.
  EXPECT_EQ(std::count(run.journal.begin(), run.journal.end(), "UserError there is no target \n"), 1);
  EXPECT_EQ(std::count(run.journal.begin(), run.journal.end(), "UserError there is no target \n\n"), 1);
  EXPECT_FALSE(run.deployed("web"));
}

}  // namespace
