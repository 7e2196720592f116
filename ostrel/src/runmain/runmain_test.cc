/*
 * Runs the main handler on argument lists against a fake world and checks what the user is told,
 * which options are stored, what is printed and which targets are changed. Most tests go through
 * one helper that builds a world, runs the handler once and keeps the captured output and the
 * world's journal. The assertions then search that journal for lines such as "web.UpdateReality"
 * or "UserError ...". The test of unmatched limits also builds a world by hand, because it runs
 * the handler several times on the same state.
 */
#include "runmain/runmain.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>

#include "vars/fakes.h"

namespace {

using driverbottom::New;
using fakes::Journal;

// One finished run: the constructor does all the work, and the members are there to be inspected
// afterwards. The world stays alive with it, so tests can still look at the options and the exit
// status.
struct Handled {
  fakes::World w;
  std::string out;
  Journal journal;

  explicit Handled(const std::vector<std::string>& args, bool rollbackHandled = false) {
    w.repo->forms = {New<fakes::Target>(&w, "web"), New<fakes::Target>(&w, "api")};
    // Has to come before the run, because readArgs asks the core about rollback while it checks
    // the options.
    if (rollbackHandled) corebottom::HandlesRollback(*w.core);
    auto* driver = New<fakes::Driver>(&w);
    testing::internal::CaptureStdout();
    runmain::MakeMainHandler(w.tools)->RunWithArgs(*driver, args);
    std::fflush(stdout);
    out = testing::internal::GetCapturedStdout();
    journal = w.Take();
  }
  // An update and a teardown both count as deployed, so a false answer means that neither happened
  // to the target.
  bool deployed(const std::string& target) {
    for (const auto& line : journal)
      if (line == target + ".UpdateReality" || line == target + ".TearDown") return true;
    return false;
  }
  // The tests take a "DoStuff" line as the sign that the run got past its options and read its
  // input.
  bool read() { return std::find(journal.begin(), journal.end(), "DoStuff") != journal.end(); }
};

TEST(MainHandler, UnknownOptionsArePrintedAndNothingIsDeployed) {
  // A lone "-" counts as an option because only the first character is looked at, and "--Destroy"
  // is unknown because case matters. Reading goes on after a mistake, so all three are told in one
  // run.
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
  // An option after the first target still applies to it, since all arguments are read before
  // anything is deployed. The single "DoStuff" below shows that two targets share one reading.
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
  // An empty argument is not taken for an option, so it becomes a target name that cannot be
  // found. The handler returns at that error and never gets to web.
  Handled run({"", "web"});
  // Once from finding the targets, once more (with its newline) from the main handler.
  EXPECT_EQ(std::count(run.journal.begin(), run.journal.end(), "UserError there is no target \n"), 1);
  EXPECT_EQ(std::count(run.journal.begin(), run.journal.end(), "UserError there is no target \n\n"), 1);
  EXPECT_FALSE(run.deployed("web"));
}

TEST(MainHandler, PlanOptionsAreReadAndMisusesAreUserErrors) {
  struct Case {
    std::vector<std::string> args;
    std::vector<std::string> told;  // user errors, in order; none: the run goes on
  };
  // A value is consumed with its option, so "-3" after --parallel is a bad number and not an
  // unknown option. The number 99999999999 has 11 digits, over the limit of 9. The rollback checks
  // form an else-if, so --rollback with --teardown gives one message even though no module handles
  // rollback here; the --diff check stands apart and adds its own.
  const std::vector<Case> cases{
      {{"--plan", "--json", "--verbose", "--parallel", "12", "web"}, {}},
      {{"--check", "--json", "web"}, {}},
      {{"--plan", "--json=", "web"}, {"--json= needs the name of the file to write the document to\n"}},
      {{"web", "--no-progress", "--json="}, {"--json= needs the name of the file to write the document to\n"}},
      {{"--parallel", "0", "--plan", "web"}, {"--parallel needs a positive integer, not 0\n"}},
      {{"--parallel", "-3", "--plan", "web"}, {"--parallel needs a positive integer, not -3\n"}},
      {{"--parallel", "4x", "web"}, {"--parallel needs a positive integer, not 4x\n"}},
      {{"--parallel", "99999999999", "web"}, {"--parallel needs a positive integer, not 99999999999\n"}},
      {{"web", "--parallel"}, {"--parallel needs the number of hosts to work on at once\n"}},
      {{"--Plan", "web"}, {"unknown option: --Plan\n"}},
      {{"--check", "web", "--diff"}, {}},
      {{"--diff", "web"}, {"--diff shows what a plan would change in files: use it with --plan or --check\n"}},
      {{"--limit", "web1,,db*", "web"}, {"--limit needs patterns separated by commas, with none empty: web1,,db*\n"}},
      {{"--limit", ",", "web"}, {"--limit needs patterns separated by commas, with none empty: ,\n"}},
      {{"--limit", "", "web"}, {"--limit needs patterns separated by commas, with none empty: \n"}},
      {{"web", "--limit"}, {"--limit needs the patterns of the machines to work on, separated by commas\n"}},
      {{"--rollback", "web"}, {"nothing to roll back: the targets have no Release lines\n"}},
      {{"--rollback", "--teardown", "web"}, {"--rollback and --teardown cannot be used together\n"}},
      {{"--diff", "--rollback", "--teardown", "web"},
       {"--diff shows what a plan would change in files: use it with --plan or --check\n",
        "--rollback and --teardown cannot be used together\n"}},
  };
  for (const Case& c : cases) {
    Handled run(c.args);
    Journal told;
    // The prefix "UserError " is 10 characters long, so substr(10) leaves the bare message to
    // compare with the table.
    for (const auto& line : run.journal)
      if (line.rfind("UserError ", 0) == 0) told.push_back(line.substr(10));
    EXPECT_EQ(told, c.told) << c.args[0];
    // Ties both outcomes together: a case without messages must go on to read, and a case with
    // messages must stop before that.
    EXPECT_EQ(run.read(), c.told.empty()) << c.args[0];
  }
  Handled run({"--plan", "--json", "--verbose", "--parallel", "12", "web"});
  EXPECT_TRUE(run.w.options->Plan && run.w.options->Json && run.w.options->Verbose);
  EXPECT_FALSE(run.w.options->Check);
  EXPECT_EQ(run.w.options->Parallel, 12);
  EXPECT_FALSE(run.w.options->Diff || run.w.options->Rollback);
  EXPECT_TRUE(run.w.options->Limit.empty());

  // Repeated --limit options add up: two patterns from the first and one from the second make
  // three, in order. No target is named, so the options are stored and nothing is run.
  Handled limited({"--limit", "web1,db*", "--plan", "--diff", "--limit", "10.0.0.[12]"});
  EXPECT_EQ(limited.w.options->Limit, (std::vector<std::string>{"web1", "db*", "10.0.0.[12]"}));
  EXPECT_TRUE(limited.w.options->Diff);
}

// A pattern that no group of the run matched stops the run once the initial state is known,
// before the desired state (so before a plan, and before anything changes); a pattern that a
// group matched lets it go on.
TEST(MainHandler, ALimitThatMatchesNoMachineStopsTheRun) {
  // The statement runs in a child process, so its exit with status 2 does not end the test
  // program. The star is escaped because the expected message is a regular expression.
  EXPECT_EXIT(Handled({"--limit", "db*", "web"}), testing::ExitedWithCode(2),
              "--limit db\\*: no machine of the run's groups matches this pattern");
  fakes::World w;
  w.repo->forms = {New<fakes::Target>(&w, "web")};
  // Records the match directly, in place of a group of machines that would have reported it.
  corebottom::LimitRecordOf(*w.core)->Matched("web?");
  w.options->Limit = {"web?"};
  runmain::MakeMainHandler(w.tools)->RunWithArgs(*New<fakes::Driver>(&w), {"web"});
  Journal journal = w.Take();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "web.UpdateReality"), journal.end());
  // The match of "web?" is still on record in this world, so only "api" is left to complain about.
  w.options->Limit = {"web?", "api"};
  auto again = [&] { runmain::MakeMainHandler(w.tools)->RunWithArgs(*New<fakes::Driver>(&w), {"web"}); };
  EXPECT_EXIT(again(), testing::ExitedWithCode(2), "--limit api: no machine");

  // After a reported error (a Host line that failed, say) the run fails on it, not on the limit.
  w.reporter->errors = true;
  // Runs in the test's own process this time, with the unmatched "api" still in the limit.
  // Reaching the next line shows that the run ended on the reported error, without the exit of the
  // limit check.
  again();
  // Take must hand over only what was logged since the last call: the first run did update web,
  // and its line would make the last assertion fail.
  journal = w.Take();
  EXPECT_NE(std::find(journal.begin(), journal.end(), "UserError errors building model ... NOT UPDATING REALITY\n"),
            journal.end());
  EXPECT_EQ(std::find(journal.begin(), journal.end(), "web.UpdateReality"), journal.end());
}

// A rollback runs only where a loaded module acts on it; otherwise it would be an ordinary
// deployment.
TEST(MainHandler, ARollbackNeedsAModuleThatActsOnIt) {
  Handled refused({"--rollback", "web"});
  EXPECT_FALSE(refused.read());
  EXPECT_FALSE(refused.deployed("web"));
  // Same arguments as the refused run; only the registered handling of rollback differs.
  Handled handled({"--rollback", "web"}, true);
  EXPECT_TRUE(handled.w.options->Rollback);
  EXPECT_TRUE(handled.deployed("web"));
  // Rollback is handled here, so the refusal can only come from the combination with --teardown.
  Handled withTeardown({"--teardown", "--rollback", "web"}, true);
  EXPECT_FALSE(withTeardown.read());
}

// A plan runs the first two phases only and prints; a check's status says whether anything
// would change (a target the plan cannot look into might).
TEST(MainHandler, APlanChangesNothingAndACheckLeavesItsStatus) {
  Handled plan({"--plan", "web"});
  EXPECT_FALSE(plan.deployed("web"));
  EXPECT_NE(std::find(plan.journal.begin(), plan.journal.end(), "web.DetermineDesiredState"), plan.journal.end());
  // The fake target does not describe its changes, so it is counted under "not described" and the
  // other four counts stay 0.
  EXPECT_EQ(plan.out,
            "Target web:\n  ? target web: would run (this kind does not describe its changes)\n"
            "Plan: 0 to create, 0 to change, 0 to remove, 0 unchanged, 1 not described.\n");
  // A plain plan leaves the status unset even with an undescribed target; only --check stores one.
  EXPECT_TRUE(plan.w.core->RetrieveOther(driverbottom::EXIT_STATUS_KEY).IsAbsent());

  Handled check({"--check", "--teardown", "web", "api"});
  EXPECT_FALSE(check.deployed("web") || check.deployed("api"));
  EXPECT_EQ(check.w.core->RetrieveOther(driverbottom::EXIT_STATUS_KEY).Integer(), runmain::CHECK_FOUND_CHANGES);
  EXPECT_NE(check.out.find("Target api:"), std::string::npos);

  // Without targets the handler returns before it prints or judges a plan, so even a check leaves
  // no status.
  Handled none({"--check"});
  EXPECT_EQ(none.out, "");
  EXPECT_TRUE(none.w.core->RetrieveOther(driverbottom::EXIT_STATUS_KEY).IsAbsent());
}

}  // namespace
