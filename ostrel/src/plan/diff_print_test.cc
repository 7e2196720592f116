// Diffs in plans (--diff): where the text shows them, what the JSON carries, and that without
// --diff both are exactly what they were.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "morvel/utils/secrets.h"
#include "plan/plan.h"

namespace {

using corebottom::PlanAction;
using corebottom::PlanDiff;
using corebottom::PlanEntry;

const driverbottom::Location* At(int line) {
  errorsink::LineLoc* l = errorsink::InFile("scripts/site.mrvl")->AtLine(line, 1, "text");
  return l->MakeLocation(2);
}

PlanEntry Entry(PlanAction action, std::string kind, std::string name, int line) {
  PlanEntry entry{std::move(kind), std::move(name), At(line), true, {}};
  entry.Change.Action = action;
  return entry;
}

TEST(PlanDiffs, ShownUnderTheirEntryOnlyWithDiff) {
  utils::ForgetSecretsForTests();
  corebottom::Secrets secrets;
  secrets.Add("s3cret");
  const PlanDiff conf{"/etc/site.conf", {"--- /etc/site.conf", "+++ /etc/site.conf", "@@ -1,2 +1,2 @@", " listen 80;",
                                         "-root /srv/old;", "+root /srv/new;"}, ""};
  const PlanDiff binary{"/srv/logo.png", {}, "binary file"};
  const PlanDiff secret{"/etc/db.conf", {"-password=old", "+password=s3cret"}, ""};
  const PlanDiff forged{"/etc/x\nPlan: forged", {"+a\x1b[2Jb"}, ""};

  struct Case {
    const char* what;
    PlanEntry entry;
    std::string withDiff;  // the entry's lines with --diff (without it: only the first line)
  };
  PlanEntry file = Entry(PlanAction::CHANGE, "File", "conf", 3);
  file.Change.Fields = {{"mode", "0600", "0644"}};
  file.Change.Lists = {{"files to write", {"/etc/site.conf"}, 1}};
  file.Change.Diffs = {conf};
  PlanEntry copy = Entry(PlanAction::CHANGE, "files.copy", "content dir", 7);
  copy.Change.Diffs = {binary, secret, forged};
  PlanEntry plain = Entry(PlanAction::CREATE, "Directory", "logs", 9);
  const std::vector<Case> cases{
      {"fields, then lists, then the diff", file,
       "  ~ File conf (site.mrvl:3)\n"
       "      mode: 0600 -> 0644\n"
       "      files to write: 1\n"
       "        /etc/site.conf\n"
       "      diff /etc/site.conf:\n"
       "        --- /etc/site.conf\n"
       "        +++ /etc/site.conf\n"
       "        @@ -1,2 +1,2 @@\n"
       "         listen 80;\n"
       "        -root /srv/old;\n"
       "        +root /srv/new;\n"},
      {"a note in one line, a secret masked, a forged line escaped", copy,
       "  ~ files.copy content dir (site.mrvl:7)\n"
       "      diff /srv/logo.png: binary file\n"
       "      diff /etc/db.conf:\n"
       "        -(secret)\n"  // the line the secret replaces may hold an older one
       "        +(secret)\n"
       "      diff /etc/x\\#012Plan: forged:\n"
       "        +a\\#033[2Jb\n"},
      {"no diffs", plain, "  + Directory logs (site.mrvl:9)\n"},
  };
  for (const Case& c : cases) {
    plan::Plan plan;
    plan.Targets = {{"site", {c.entry}}};
    std::string summary = plan::Text(plan, secrets, false);
    summary = summary.substr(summary.rfind("Plan:"));
    plan::Plan without = plan;
    without.Targets[0].Entries[0].Change.Diffs.clear();
    // Without --diff: the text of the same entry with no diffs at all.
    EXPECT_EQ(plan::Text(plan, secrets, false), plan::Text(without, secrets, false)) << c.what;
    EXPECT_EQ(plan::Text(plan, secrets, true, true), "Target site:\n" + c.withDiff + summary) << c.what;
    EXPECT_EQ(plan::Json(plan, secrets), plan::Json(without, secrets)) << c.what;
    EXPECT_EQ(plan::Json(plan, secrets).find("\"diffs\""), std::string::npos) << c.what;
    EXPECT_EQ(plan::Json(plan, secrets, true).find("s3cret"), std::string::npos) << c.what;
  }

  // The JSON carries the same diffs under "diffs", in order, with the same masking; a note is
  // null where there are lines.
  plan::Plan plan;
  plan.Targets = {{"site", {file, copy, plain}}};
  nlohmann::json doc = nlohmann::json::parse(plan::Json(plan, secrets, true));
  const auto& changes = doc["targets"][0]["changes"];
  ASSERT_EQ(changes.size(), 3u);
  EXPECT_EQ(changes[0]["diffs"], nlohmann::json::parse(R"([{"title": "/etc/site.conf", "lines": ["--- /etc/site.conf",
      "+++ /etc/site.conf", "@@ -1,2 +1,2 @@", " listen 80;", "-root /srv/old;", "+root /srv/new;"], "note": null}])"));
  const auto& diffs = changes[1]["diffs"];
  ASSERT_EQ(diffs.size(), 3u);
  EXPECT_EQ(diffs[0], nlohmann::json::parse(R"({"title": "/srv/logo.png", "lines": [], "note": "binary file"})"));
  EXPECT_EQ(diffs[1]["lines"], nlohmann::json::array({"-(secret)", "+(secret)"}));
  EXPECT_EQ(diffs[2]["title"], "/etc/x\nPlan: forged");  // valid UTF-8: carried as it is
  EXPECT_EQ(diffs[2]["lines"], nlohmann::json::array({"+a\x1b[2Jb"}));
  EXPECT_EQ(changes[2]["diffs"], nlohmann::json::array());
}

// Lines that are not UTF-8 go in as the printable form with their bytes beside them, as every
// other text of the document does.
TEST(PlanDiffs, JsonCarriesTheBytesOfLinesThatAreNotUtf8) {
  corebottom::Secrets secrets;
  PlanEntry file = Entry(PlanAction::CHANGE, "File", "menu", 3);
  file.Change.Diffs = {{"/srv/caf\xe9.txt", {"-caf\xe9", "+cafe"}, ""}};
  plan::Plan plan;
  plan.Targets = {{"site", {file}}};
  nlohmann::json diff = nlohmann::json::parse(plan::Json(plan, secrets, true))["targets"][0]["changes"][0]["diffs"][0];
  EXPECT_EQ(diff["title"], "/srv/caf\\#351.txt");
  EXPECT_EQ(diff["title_base64"], "L3Nydi9jYWbpLnR4dA==");
  EXPECT_EQ(diff["lines"], nlohmann::json::array({"-caf\\#351", "+cafe"}));
  EXPECT_EQ(diff["lines_base64"], nlohmann::json::parse(R"(["LWNhZuk=", null])"));
}

}  // namespace
