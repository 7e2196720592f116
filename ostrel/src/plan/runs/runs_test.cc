// Plans against real runs of the program: a plan changes nothing, in any kind of run, and
// what it says is what the run then does.
#include "runs.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace planruns {
namespace {

using nlohmann::json;

// The paths the plan says would be created, changed or removed, for entries whose name is
// the file's name under files/ (as the scripts below name them).
std::set<std::string> PlannedPaths(const json& plan) {
  std::set<std::string> paths;
  for (const auto& target : plan["targets"])
    for (const auto& change : target["changes"])
      if (change["action"] != "unchanged") paths.insert("files/" + change["name"].get<std::string>() + ".txt");
  return paths;
}

json Plan(const Scratch& s, const std::vector<std::string>& modules, std::vector<std::string> args) {
  args.insert(args.begin(), {"--plan", "--json"});
  Ran ran = s.Morvel(modules, args);
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  return json::parse(ran.out, nullptr, false);
}

// Files of the test kind: missing, differing, matching, from the environment, and of a kind
// that does not describe itself; target "marked" has a line marked destroy; target "plain"
// one file that is as it should be.
void FileSite(const Scratch& s) {
  s.Write("scripts/site.mrvl",
          "  target web\n"
          "    env \"PLAN_RUNS_SECRET\" => secret\n"
          "    ensure PlannedFile \"fresh\" => fresh\n"
          "      path <- \"files/fresh.txt\"\n"
          "      content <- \"fresh\"\n"
          "      @teardown delete\n"
          "    ensure PlannedFile \"stale\" => stale\n"
          "      path <- \"files/stale.txt\"\n"
          "      content <- \"new\"\n"
          "      @teardown delete\n"
          "    ensure PlannedFile \"same\" => same\n"
          "      path <- \"files/same.txt\"\n"
          "      content <- \"same\"\n"
          "      @teardown preserve\n"
          "    ensure PlannedFile \"secret\" => sec\n"
          "      path <- \"files/secret.txt\"\n"
          "      content <- secret\n"
          "      @teardown delete\n"
          "    ensure OpaqueFile \"opaque\" => opaque\n"
          "      path <- \"files/opaque.txt\"\n"
          "      content <- \"opaque\"\n"
          "      @teardown delete\n"
          "  target marked\n"
          "    ensure PlannedFile \"stale\" => stale\n"
          "      path <- \"files/stale.txt\"\n"
          "      content <- \"new\"\n"
          "      @teardown delete\n"
          "      @destroy\n"
          "    ensure PlannedFile \"same\" => same\n"
          "      path <- \"files/same.txt\"\n"
          "      content <- \"same\"\n"
          "      @teardown preserve\n"
          "  target plain\n"
          "    ensure PlannedFile \"same\" => same\n"
          "      path <- \"files/same.txt\"\n"
          "      content <- \"same\"\n"
          "      @teardown preserve\n");
  s.Write("files/stale.txt", "old");
  s.Write("files/same.txt", "same");
  s.Write("files/opaque.txt", "opaque");
  setenv("PLAN_RUNS_SECRET", "hunter2", 1);
}

TEST(PlanRuns, NoPlanChangesAnything) {
  Scratch s;
  FileSite(s);
  const std::vector<std::vector<std::string>> runs{
      {"--plan", "web"},
      {"--plan", "--verbose", "web"},
      {"--plan", "--json", "web"},
      {"--check", "web"},
      {"--check", "--json", "web"},
      {"--plan", "--teardown", "web"},
      {"--check", "--teardown", "web"},
      {"--plan", "--destroy", "marked"},
      {"--check", "--destroy", "--teardown", "marked"},
      {"--plan", "web", "plain"},
  };
  for (const auto& args : runs) {
    Snapshot before = Take(s.Path());
    Ran ran = s.Morvel({TestModule()}, args);
    EXPECT_TRUE(ran.status == 0 || ran.status == 3) << args[0] << " " << args[1] << ": " << ran.out << ran.err;
    EXPECT_EQ(Changed(before, Take(s.Path())), std::set<std::string>{}) << args[0] << " " << args[1];
    EXPECT_EQ(ran.out.find("hunter2"), std::string::npos) << ran.out;
  }
}

// Plan, run, compare what the run changed with the plan; then the same for the teardown.
TEST(PlanRuns, APlanOfFilesSaysWhatTheRunDoes) {
  Scratch s;
  FileSite(s);
  json plan = Plan(s, {TestModule()}, {"web"});
  EXPECT_EQ(plan["counts"], json({{"create", 2}, {"change", 1}, {"remove", 0}, {"unchanged", 1}, {"undescribed", 1}}));
  Snapshot before = Take(s.Path());
  Ran ran = s.Morvel({TestModule()}, {"web"});
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  std::set<std::string> planned = PlannedPaths(plan);
  std::set<std::string> changed = Changed(before, Take(s.Path()), false);
  // The opaque file's kind does not describe itself; it rewrote nothing here.
  planned.erase("files/opaque.txt");
  EXPECT_EQ(changed, planned);

  Ran check = s.Morvel({TestModule()}, {"--check", "web"});
  EXPECT_EQ(check.status, 3) << check.out;  // the opaque kind might still change something
  EXPECT_NE(check.out.find("Plan: 0 to create, 0 to change, 0 to remove, 4 unchanged, 1 not described."),
            std::string::npos)
      << check.out;

  json teardown = Plan(s, {TestModule()}, {"--teardown", "web"});
  before = Take(s.Path());
  ASSERT_EQ(s.Morvel({TestModule()}, {"--teardown", "web"}).status, 0);
  planned = PlannedPaths(teardown);
  EXPECT_EQ(planned,
            (std::set<std::string>{"files/fresh.txt", "files/stale.txt", "files/secret.txt", "files/opaque.txt"}));
  EXPECT_EQ(Changed(before, Take(s.Path()), false), planned);
}

TEST(PlanRuns, ACheckExitsWithThreeOnDriftAndOneOnErrors) {
  Scratch s;
  FileSite(s);
  EXPECT_EQ(s.Morvel({TestModule()}, {"--check", "plain"}).status, 0);
  EXPECT_EQ(s.Morvel({TestModule()}, {"--check", "--destroy", "marked"}).status, 3);
  s.Write("files/same.txt", "drifted");
  Ran drift = s.Morvel({TestModule()}, {"--check", "plain"});
  EXPECT_EQ(drift.status, 3);
  EXPECT_NE(drift.out.find("  ~ PlannedFile same (site.mrvl:"), std::string::npos) << drift.out;
  Ran failed = s.Morvel({TestModule()}, {"--check", "--destroy", "plain"});  // plain marks nothing
  EXPECT_EQ(failed.status, 1);
  EXPECT_NE(failed.out.find("errors building model ... NOT UPDATING REALITY"), std::string::npos) << failed.out;
  EXPECT_EQ(failed.out.find("Plan:"), std::string::npos) << failed.out;
}

}  // namespace
}  // namespace planruns
