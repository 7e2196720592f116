// --diff by the real program: what a kind answers to a plan that asks for diffs reaches the
// text and the JSON, and a plan without --diff is what it always was.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "runs.h"

namespace planruns {
namespace {

TEST(DiffRuns, APlanWithDiffShowsWhatTheKindAnswers) {
  Scratch s;
  s.Write("scripts/site.mrvl",
          "  target web\n"
          "    env.secret \"DIFF_RUNS_SECRET\" => secret\n"
          "    ensure PlannedFile \"stale\" => stale\n"
          "      path <- \"files/stale.txt\"\n"
          "      content <- \"new\"\n"
          "      @teardown delete\n"
          "    ensure PlannedFile \"secret\" => sec\n"
          "      path <- \"files/secret.txt\"\n"
          "      content <- secret\n"
          "      @teardown delete\n");
  s.Write("files/stale.txt", "old");
  s.Write("files/secret.txt", "old");
  setenv("DIFF_RUNS_SECRET", "hunter2", 1);

  Ran plain = s.Morvel({TestModule()}, {"--plan", "web"});
  ASSERT_EQ(plain.status, 0) << plain.out << plain.err;
  EXPECT_EQ(plain.out.find("diff "), std::string::npos) << plain.out;
  Ran diffed = s.Morvel({TestModule()}, {"--plan", "--diff", "web"});
  ASSERT_EQ(diffed.status, 0) << diffed.out << diffed.err;
  const std::string stale =
      "  ~ PlannedFile stale (site.mrvl:3)\n"
      "      content: old -> new\n";
  const std::string staleDiff =
      "      diff files/stale.txt:\n"
      "        -old\n"
      "        +new\n";
  const std::string secret =
      "  ~ PlannedFile secret (site.mrvl:7)\n"
      "      content: old -> (secret)\n";
  const std::string secretDiff =
      "      diff files/secret.txt:\n"
      "        -(secret)\n"  // the line the secret replaces may hold an older one
      "        +(secret)\n";
  EXPECT_EQ(plain.out, "Target web:\n" + stale + secret + "Plan: 0 to create, 2 to change, 0 to remove, 0 unchanged.\n");
  EXPECT_EQ(diffed.out, "Target web:\n" + stale + staleDiff + secret + secretDiff +
                            "Plan: 0 to create, 2 to change, 0 to remove, 0 unchanged.\n");

  Ran json = s.Morvel({TestModule()}, {"--check", "--json", "--diff", "web"});
  EXPECT_EQ(json.status, 3) << json.out << json.err;
  EXPECT_EQ(json.out.find("hunter2"), std::string::npos);
  EXPECT_EQ(json.err.find("hunter2"), std::string::npos);
  nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << json.out;
  EXPECT_EQ(doc["targets"][0]["changes"][0]["diffs"],
            nlohmann::json::parse(R"([{"title": "files/stale.txt", "lines": ["-old", "+new"], "note": null}])"));
  EXPECT_EQ(doc["targets"][0]["changes"][1]["diffs"],
            nlohmann::json::parse(R"x([{"title": "files/secret.txt", "lines": ["-(secret)", "+(secret)"], "note": null}])x"));
  Ran without = s.Morvel({TestModule()}, {"--check", "--json", "web"});
  EXPECT_EQ(without.out.find("\"diffs\""), std::string::npos) << without.out;

  // A plan's own option: a run with it is refused before anything is read.
  Ran run = s.Morvel({TestModule()}, {"--diff", "web"});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.out.find("--diff shows what a plan would change in files: use it with --plan or --check"),
            std::string::npos)
      << run.out;
}

}  // namespace
}  // namespace planruns
