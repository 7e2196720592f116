// Secrets against real runs of the program with local.so: a value the script marks secret
// (env.secret from an environment file, sensitive on a literal) is used in a property that is
// no path, a join, show, a line that fails, and a plan; its text is then looked for in
// everything the program wrote (standard output, standard error, the plan's and the run
// record's JSON) and never found, while a value from the environment that is not secret (the
// site's root) is shown as it is.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "runs.h"

namespace planruns {
namespace {

const std::string kPassword = "hunter2-Qx7";
const std::string kToken = "literal-token-91";

// Target site deploys a directory under the root and uses the password in a Text's parts, a
// join, two shows and the content of a planned file; target broken holds it in a relative path,
// reported while the model is built; target stops fails in its last phase with a message that
// holds it.
void SecretSite(const Scratch& s) {
  s.Write("scripts/site.mrvl",
          "  target site\n"
          "    env \"SECRETS_ROOT\" => root\n"
          "    env.secret \"SECRETS_PASSWORD\" => password\n"
          "    ensure Directory \"site\" => dir\n"
          "      path <- join [root, \"/site\"]\n"
          "      @teardown delete\n"
          "    coin Text \"dsn\" => dsn\n"
          "      parts <- [\"postgres://app:\", password, \"@db/app\"]\n"
          "      sep <- \"\"\n"
          "    ensure PlannedFile \"conf\" => conf\n"
          "      path <- \"conf.txt\"\n"
          "      content <- join [\"password=\", password]\n"
          "      @teardown delete\n"
          "    show \"connecting with\" dsn\n"
          "    show (join [\"pw=\", password]) (sensitive \"" + kToken + "\")\n"
          "  target broken\n"
          "    env.secret \"SECRETS_PASSWORD\" => password\n"
          "    ensure Directory \"bad\" => bad\n"
          "      path <- join [\"relative/\", password]\n"
          "      @teardown delete\n"
          "  target stops\n"
          "    env.secret \"SECRETS_PASSWORD\" => password\n"
          "    ensure PlannedFile \"lost\" => lost\n"
          "      path <- join [\"missing/\", password, \".txt\"]\n"
          "      content <- \"x\"\n"
          "      @teardown delete\n");
  s.Write("scripts/dev.envs", "SECRETS_ROOT=" + s.Path() + "/www\nSECRETS_PASSWORD=" + kPassword + "\n");
}

Ran MorvelDev(const Scratch& s, std::vector<std::string> args) {
  args.insert(args.begin(), {"-e", "dev"});
  return s.Morvel({LocalModule(), TestModule()}, args);
}

// Neither secret appears anywhere the run wrote.
void ExpectNoSecret(const Ran& ran, const std::string& what) {
  for (const std::string& secret : {kPassword, kToken}) {
    EXPECT_EQ(ran.out.find(secret), std::string::npos) << what << ": standard output holds it:\n" << ran.out;
    EXPECT_EQ(ran.err.find(secret), std::string::npos) << what << ": standard error holds it:\n" << ran.err;
  }
}

bool Has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

TEST(Secrets, APlanShowsPathsAndMasksTheSecret) {
  Scratch s;
  SecretSite(s);
  const std::string root = s.Path() + "/www";
  Ran plan = MorvelDev(s, {"--plan", "site"});
  ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
  ExpectNoSecret(plan, "--plan");
  EXPECT_TRUE(Has(plan.out, "      path: (none) -> " + root + "/site\n")) << plan.out;
  EXPECT_TRUE(Has(plan.out, "        " + root + "\n")) << plan.out;
  EXPECT_TRUE(Has(plan.out, "      content: (none) -> password=(secret)\n")) << plan.out;

  Ran json = MorvelDev(s, {"--plan", "--json", "site"});
  ASSERT_EQ(json.status, 0) << json.out << json.err;
  ExpectNoSecret(json, "--plan --json");
  nlohmann::json doc = nlohmann::json::parse(json.out, nullptr, false);
  ASSERT_FALSE(doc.is_discarded()) << json.out;
  const auto& changes = doc["targets"][0]["changes"];
  ASSERT_EQ(changes.size(), 2u) << json.out;
  EXPECT_EQ(changes[0]["fields"][0]["new"], root + "/site");
  EXPECT_EQ(changes[1]["fields"][1]["new"], "password=(secret)");
}

TEST(Secrets, ARunMasksTheSecretInShowTheLogAndItsRecord) {
  Scratch s;
  SecretSite(s);
  Ran ran = MorvelDev(s, {"--json", "site"});
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  ExpectNoSecret(ran, "--json");
  EXPECT_TRUE(Has(ran.out, "connecting with postgres://app:(secret)@db/app\npw=(secret) (secret)\n")) << ran.out;
  EXPECT_TRUE(Has(ran.err, "local: created the directory " + s.Path() + "/www/site\n")) << ran.err;
  // The record names the show line as written, the literal secret masked.
  EXPECT_TRUE(Has(ran.out, R"x("name": "(join [\"pw=\", password]) (sensitive \"(secret)\")")x")) << ran.out;
}

TEST(Secrets, ReportsAndStopsMaskTheSecret) {
  Scratch s;
  SecretSite(s);
  Ran broken = MorvelDev(s, {"broken"});
  EXPECT_EQ(broken.status, 1) << broken.out << broken.err;
  ExpectNoSecret(broken, "a report");
  EXPECT_TRUE(Has(broken.out, "the path of Directory bad must be absolute: relative/(secret)\n")) << broken.out;

  Ran stops = MorvelDev(s, {"--json", "stops"});
  EXPECT_EQ(stops.status, 1) << stops.out << stops.err;
  ExpectNoSecret(stops, "a stop");
  EXPECT_TRUE(Has(stops.err, "planned_file: cannot write missing/(secret).txt\n")) << stops.err;
  EXPECT_TRUE(Has(stops.out, R"x("message": "planned_file: cannot write missing/(secret).txt")x")) << stops.out;
}

}  // namespace
}  // namespace planruns
