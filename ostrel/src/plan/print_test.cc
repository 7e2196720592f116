#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "plan/plan.h"

namespace {

using corebottom::PlanAction;
using corebottom::PlanEntry;

const driverbottom::Location* At(const std::string& file, int line) {
  errorsink::LineLoc* l = errorsink::InFile(file)->AtLine(line, 1, "text");
  return l->MakeLocation(2);
}

PlanEntry Entry(PlanAction action, std::string kind, std::string name, int line) {
  PlanEntry entry{std::move(kind), std::move(name), At("scripts/site.mrvl", line), true, {}};
  entry.Change.Action = action;
  return entry;
}

// One of each: created with a field from the environment, changed with a list longer than
// the limit, removed, unchanged, and one that does not describe itself; a second target with
// nothing to do.
plan::Plan Sample(corebottom::Secrets& secrets) {
  secrets.Add("s3cret");
  plan::Plan plan;
  PlanEntry created = Entry(PlanAction::CREATE, "Directory", "site", 4);
  created.Change.Fields = {{"path", std::nullopt, "/srv/s3cret/site"}, {"mode", std::nullopt, "0755"}};
  PlanEntry changed = Entry(PlanAction::CHANGE, "files.copy", "content dir", 9);
  corebottom::PlanList files{"files to write", {}, 0};
  for (const char* name : {"a.html", "b/c.css", "d.txt"}) files.Add(name, 2);
  changed.Change.Lists = {files};
  PlanEntry removed = Entry(PlanAction::REMOVE, "PolicyFile", "grants", 13);
  removed.Change.Fields = {{"documents", "1", std::nullopt}};
  PlanEntry unchanged = Entry(PlanAction::UNCHANGED, "Directory", "logs", 17);
  PlanEntry opaque{"Note", "motd", At("other.mrvl", 2), false, {}};
  plan.Targets = {{"site", {created, changed, removed, unchanged, opaque}}, {"api", {}}};
  return plan;
}

TEST(PlanText, ListsWhatWouldChangeAndHidesTheEnvironment) {
  corebottom::Secrets secrets;
  plan::Plan plan = Sample(secrets);
  const std::string changes =
      "Target site:\n"
      "  + Directory site (site.mrvl:4)\n"
      "      path: (none) -> (from the environment)\n"
      "      mode: (none) -> 0755\n"
      "  ~ files.copy content dir (site.mrvl:9)\n"
      "      files to write: 3\n"
      "        a.html\n"
      "        b/c.css\n"
      "        ... and 1 more\n"
      "  - PolicyFile grants (site.mrvl:13)\n"
      "      documents: 1 -> (none)\n";
  const std::string rest =
      "  ? Note motd (other.mrvl:2): would run (this kind does not describe its changes)\n"
      "Target api:\n"
      "  nothing would change\n"
      "Plan: 1 to create, 1 to change, 1 to remove, 1 unchanged, 1 not described.\n";
  EXPECT_EQ(plan::Text(plan, secrets, false), changes + rest);
  EXPECT_EQ(plan::Text(plan, secrets, true), changes + "  = Directory logs (site.mrvl:17)\n" + rest);

  plan::Plan quiet;
  quiet.Targets = {{"site", {Entry(PlanAction::UNCHANGED, "Directory", "logs", 17)}}};
  EXPECT_EQ(plan::Text(quiet, secrets, false),
            "Target site:\n  nothing would change\nPlan: 0 to create, 0 to change, 0 to remove, 1 unchanged.\n");
  EXPECT_FALSE(quiet.Count().AnyChange());
  EXPECT_TRUE(plan.Count().AnyChange());
}

// The JSON document says what the text says: the same entries, symbols, positions and
// counts, and the same masking.
TEST(PlanJson, AgreesWithTheText) {
  corebottom::Secrets secrets;
  plan::Plan plan = Sample(secrets);
  std::string text = plan::Text(plan, secrets, true);
  std::string json = plan::Json(plan, secrets);
  EXPECT_EQ(json.find("s3cret"), std::string::npos);
  nlohmann::json doc = nlohmann::json::parse(json);
  EXPECT_EQ(doc["format_version"], 1);
  EXPECT_EQ(doc["teardown"], false);
  EXPECT_EQ(doc["changes"], true);
  const std::map<std::string, std::string> symbols{
      {"create", "+"}, {"change", "~"}, {"remove", "-"}, {"unchanged", "="}, {"undescribed", "?"}};
  std::map<std::string, int> counted;
  ASSERT_EQ(doc["targets"].size(), 2u);
  EXPECT_EQ(doc["targets"][1]["name"], "api");
  EXPECT_TRUE(doc["targets"][1]["changes"].empty());
  for (const auto& target : doc["targets"]) {
    for (const auto& change : target["changes"]) {
      std::string action = change["action"];
      counted[action]++;
      std::string line = "  " + symbols.at(action) + " " + change["kind"].get<std::string>() + " " +
                         change["name"].get<std::string>() + " (" + change["file"].get<std::string>() + ":" +
                         std::to_string(change["line"].get<int>()) + ")";
      EXPECT_NE(text.find(line), std::string::npos) << line;
      for (const auto& field : change["fields"]) {
        auto shown = [](const nlohmann::json& v) { return v.is_null() ? std::string("(none)") : v.get<std::string>(); };
        std::string fieldLine =
            "      " + field["name"].get<std::string>() + ": " + shown(field["old"]) + " -> " + shown(field["new"]);
        EXPECT_NE(text.find(fieldLine), std::string::npos) << fieldLine;
      }
    }
  }
  for (const auto& [action, n] : counted) EXPECT_EQ(doc["counts"][action], n) << action;
  EXPECT_EQ(doc["counts"]["create"], 1);
  const auto& list = doc["targets"][0]["changes"][1]["lists"][0];
  EXPECT_EQ(list["title"], "files to write");
  EXPECT_EQ(list["total"], 3);
  EXPECT_EQ(list["items"], nlohmann::json::array({"a.html", "b/c.css"}));
}

TEST(PlanPieces, SecretsListsAndArguments) {
  corebottom::Secrets secrets;
  secrets.Add("");
  EXPECT_FALSE(secrets.Covers("anything"));
  secrets.Add("/srv/root");
  EXPECT_TRUE(secrets.Covers("/srv/root/policy.json"));
  EXPECT_TRUE(secrets.Covers("/srv"));  // the levels above a secret path tell part of it
  EXPECT_TRUE(secrets.Covers("/srv/"));
  EXPECT_FALSE(secrets.Covers("/srv/ro"));
  EXPECT_FALSE(secrets.Covers("root"));

  corebottom::PlanList list;
  for (int i = 0; i < 5; i++) list.Add(std::to_string(i), 0);
  EXPECT_TRUE(list.Items.empty());
  EXPECT_EQ(list.Total, 5u);

  errorsink::LineLoc* line = errorsink::InFile("s.mrvl")->AtLine(3, 2, "files.copy  content dir  ");
  EXPECT_EQ(corebottom::ArgumentsAsWritten(line->MakeLocation(0)), "content dir");
  errorsink::LineLoc* bare = errorsink::InFile("s.mrvl")->AtLine(4, 2, "verb");
  EXPECT_EQ(corebottom::ArgumentsAsWritten(bare->MakeLocation(0)), "");
  EXPECT_EQ(corebottom::ArgumentsAsWritten(nullptr), "");
  EXPECT_EQ(plan::Position(nullptr), "");
}

}  // namespace
