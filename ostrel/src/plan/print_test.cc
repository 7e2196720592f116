/*
 * Checks the two printed forms of a plan, the text for people and the JSON document, against each
 * other and against exact expected output. Sample builds one plan with an entry of each action,
 * which the first tests print in both forms; later tests build small plans for names that are not
 * UTF-8 and for secrets that are not. The last test takes the pieces on their own: what a secret
 * covers, how lists are cut, and how arguments and positions are read. Masking draws on state
 * shared by the whole process, so the tests forget old secrets before adding their own.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "morvel/utils/printable.h"
#include "morvel/utils/secrets.h"
#include "plan/plan.h"
#include "plan/runs/base64_decoded.h"

namespace {

using corebottom::PlanAction;
using corebottom::PlanEntry;

// The files are given with their directory, as in "scripts/site.mrvl", while the expected output
// has "site.mrvl:4": a position keeps only the last path element.
const driverbottom::Location* At(const std::string& file, int line) {
  errorsink::LineLoc* l = errorsink::InFile(file)->AtLine(line, 1, "text");
  return l->MakeLocation(2);
}

// Makes a described entry with no fields or lists; the caller fills in Change as the case needs.
PlanEntry Entry(PlanAction action, std::string kind, std::string name, int line) {
  PlanEntry entry{std::move(kind), std::move(name), At("scripts/site.mrvl", line), true, {}};
  entry.Change.Action = action;
  return entry;
}

// One of each: created with a field holding a secret and a list of the levels of a secret path,
// changed with a list longer than the limit, removed, unchanged, and one that does not describe
// itself; a second target with nothing to do.
plan::Plan Sample(corebottom::Secrets& secrets) {
  // Secrets left by an earlier test would mask text here as well, so they go before the new ones
  // are added.
  utils::ForgetSecretsForTests();
  secrets.Add("s3cret");
  secrets.Add("/opt/hidden/site");
  plan::Plan plan;
  PlanEntry created = Entry(PlanAction::CREATE, "Directory", "site", 4);
  // A field with no old value prints as "(none)" in the text and is null in the JSON.
  created.Change.Fields = {{"path", std::nullopt, "/srv/s3cret/site"}, {"mode", std::nullopt, "0755"}};
  corebottom::PlanList levels{"directories to create", {}, 0};
  // The limit of 20 keeps all four levels. "/srv" is neither above nor below the secret path and
  // stays readable; "/opt/hidden" lies above it and is masked whole; below it only the secret part
  // is replaced, giving "(secret)/pages".
  for (const char* level : {"/srv", "/opt/hidden", "/opt/hidden/site", "/opt/hidden/site/pages"}) levels.Add(level, 20);
  created.Change.Lists = {levels};
  PlanEntry changed = Entry(PlanAction::CHANGE, "files.copy", "content dir", 9);
  corebottom::PlanList files{"files to write", {}, 0};
  // With a limit of 2 the third name is counted but not kept: two items and a total of 3, which
  // the text prints as "... and 1 more".
  for (const char* name : {"a.html", "b/c.css", "d.txt"}) files.Add(name, 2);
  changed.Change.Lists = {files};
  PlanEntry removed = Entry(PlanAction::REMOVE, "PolicyFile", "grants", 13);
  removed.Change.Fields = {{"documents", "1", std::nullopt}};
  PlanEntry unchanged = Entry(PlanAction::UNCHANGED, "Directory", "logs", 17);
  // Built by hand because Described is false here: the entry counts as undescribed, whatever its
  // action says.
  PlanEntry opaque{"Note", "motd", At("other.mrvl", 2), false, {}};
  plan.Targets = {{"site", {created, changed, removed, unchanged, opaque}}, {"api", {}}};
  return plan;
}

TEST(PlanText, ListsWhatWouldChangeAndMasksSecrets) {
  corebottom::Secrets secrets;
  plan::Plan plan = Sample(secrets);
  // The expected text is held in two parts because the verbose form puts the unchanged entry
  // between them, in the order of the plan.
  const std::string changes =
      "Target site:\n"
      "  + Directory site (site.mrvl:4)\n"
      "      path: (none) -> /srv/(secret)/site\n"
      "      mode: (none) -> 0755\n"
      "      directories to create: 4\n"
      "        /srv\n"
      "        (secret)\n"  // a level above a secret path tells part of it
      "        (secret)\n"
      "        (secret)/pages\n"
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

  // A target with only unchanged entries keeps its heading and says that nothing would change. The
  // summary still counts the entry, and leaves out "not described" when there are none.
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
  // Verbose, so that the unchanged entry, which the JSON carries in any case, has a line to be
  // found in the text.
  std::string text = plan::Text(plan, secrets, true);
  std::string json = plan::Json(plan, secrets);
  EXPECT_EQ(json.find("s3cret"), std::string::npos);
  // "hidden" occurs only in the secret path and the levels around it, so finding it would mean
  // that a level above the secret was shown.
  EXPECT_EQ(json.find("hidden"), std::string::npos);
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
      // Rebuilds the text line from the JSON values, for example "  + Directory site
      // (site.mrvl:4)". The search is for a part of the text, so the words that follow an
      // undescribed entry do no harm.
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
  // Compares the document's own counts with a tally of its entries; an action that does not occur
  // is not looked at here.
  for (const auto& [action, n] : counted) EXPECT_EQ(doc["counts"][action], n) << action;
  EXPECT_EQ(doc["counts"]["create"], 1);
  EXPECT_EQ(doc["targets"][0]["changes"][0]["lists"][0]["items"],
            nlohmann::json::array({"/srv", "(secret)", "(secret)", "(secret)/pages"}));
  const auto& list = doc["targets"][0]["changes"][1]["lists"][0];
  EXPECT_EQ(list["title"], "files to write");
  // The total counts the name that the limit dropped, so a consumer can tell that the list was
  // cut.
  EXPECT_EQ(list["total"], 3);
  EXPECT_EQ(list["items"], nlohmann::json::array({"a.html", "b/c.css"}));
}

// Names from outside: one with a newline and an escape sequence, one that is not UTF-8. The
// text shows each on its own line in the printable form; the JSON carries the valid UTF-8 one as
// it is and the other as the printable form with its bytes in base64 beside it.
TEST(PlanNames, TextEscapesThemAndJsonCarriesTheirBytes) {
  utils::ForgetSecretsForTests();
  corebottom::Secrets secrets;
  // Shown raw, the newline would start a line that looks like the plan's own summary. The
  // printable form writes such bytes in octal: the newline is 10, so "\#012", and the escape is
  // 27, so "\#033". In the same way 0xe9 is 233 and becomes "\#351".
  const std::string forged = "a\nPlan: 0 to create, 0 to change, 0 to remove, 0 unchanged.\x1b[2J";
  const std::string latin1 = "caf\xe9.html";
  plan::Plan plan;
  PlanEntry copy = Entry(PlanAction::CHANGE, "files.copy", "content dir", 9);
  corebottom::PlanList files{"files to write", {}, 0};
  for (const std::string& name : {forged, latin1, std::string("ok.html")}) files.Add(name, 20);
  copy.Change.Lists = {files};
  copy.Change.Fields = {{"path", "/srv/old\xff", "/srv/new"}};
  PlanEntry dir = Entry(PlanAction::CREATE, "Directory", "caf\xe9", 4);
  plan.Targets = {{"t\xe9", {copy, dir}}};

  EXPECT_EQ(plan::Text(plan, secrets, false),
            "Target t\\#351:\n"
            "  ~ files.copy content dir (site.mrvl:9)\n"
            "      path: /srv/old\\#377 -> /srv/new\n"
            "      files to write: 3\n"
            "        a\\#012Plan: 0 to create, 0 to change, 0 to remove, 0 unchanged.\\#033[2J\n"
            "        caf\\#351.html\n"
            "        ok.html\n"
            "  + Directory caf\\#351 (site.mrvl:4)\n"
            "Plan: 1 to create, 1 to change, 0 to remove, 0 unchanged.\n");

  nlohmann::json doc = nlohmann::json::parse(plan::Json(plan, secrets));
  // What a consumer does: the base64 sibling when there is one, else the string. The string
  // beside a sibling is the printable form of the same bytes.
  auto bytes = [](const nlohmann::json& text, const nlohmann::json& raw) -> std::string {
    // A null stands in items_base64 for each item that is valid UTF-8; its string already holds
    // the exact bytes.
    if (raw.is_null()) return text.get<std::string>();
    std::optional<std::string> decoded = planruns::Base64Decoded(raw.get<std::string>());
    EXPECT_TRUE(decoded.has_value()) << raw;
    // Both ways back must agree: undoing the printable form gives the same bytes as decoding the
    // base64.
    EXPECT_EQ(utils::FromPrintable(text.get<std::string>()), decoded.value_or(""));
    return decoded.value_or("");
  };
  const auto& target = doc["targets"][0];
  EXPECT_EQ(bytes(target["name"], target["name_base64"]), "t\xe9");
  const auto& list = target["changes"][0]["lists"][0];
  ASSERT_EQ(list["items"].size(), 3u);
  // The sibling list is as long as the list of items, so the loop below can pair them by index.
  // Both sizes are asserted first because it reads three of each.
  ASSERT_EQ(list["items_base64"].size(), 3u);
  std::vector<std::string> names;
  for (size_t i = 0; i < 3; i++) names.push_back(bytes(list["items"][i], list["items_base64"][i]));
  EXPECT_EQ(names, (std::vector<std::string>{forged, latin1, "ok.html"}));
  EXPECT_EQ(list["items"][0], forged);  // valid UTF-8: as it is, with no sibling
  EXPECT_EQ(list["items"][1], "caf\\#351.html");
  const auto& field = target["changes"][0]["fields"][0];
  EXPECT_EQ(bytes(field["old"], field["old_base64"]), "/srv/old\xff");
  EXPECT_EQ(field["new"], "/srv/new");
  // Asked with contains, since operator[] on a const JSON object requires the key to exist. A
  // sibling is there only for the text that needs one: old has it, new and name do not.
  EXPECT_FALSE(field.contains("new_base64"));
  EXPECT_FALSE(field.contains("name_base64"));
  const auto& created = target["changes"][1];
  EXPECT_EQ(bytes(created["name"], created["name_base64"]), "caf\xe9");
  EXPECT_FALSE(target["changes"][0].contains("name_base64"));
}

// A secret that is not UTF-8 is masked before the text is encoded: neither the string nor a
// base64 sibling holds its bytes.
TEST(PlanJson, MasksBeforeEncoding) {
  utils::ForgetSecretsForTests();
  corebottom::Secrets secrets;
  // The hexadecimal escape ends at y, which is not a hexadecimal digit, so the secret is three
  // bytes: k, 0xff and y.
  secrets.Add("k\xffy");
  plan::Plan plan;
  PlanEntry entry = Entry(PlanAction::CHANGE, "PlannedFile", "conf", 3);
  entry.Change.Fields = {{"content", "old k\xffy", "new k\xffy"}};
  plan.Targets = {{"web", {entry}}};
  nlohmann::json doc = nlohmann::json::parse(plan::Json(plan, secrets));
  const auto& field = doc["targets"][0]["changes"][0]["fields"][0];
  EXPECT_EQ(field["old"], "old (secret)");
  EXPECT_EQ(field["new"], "new (secret)");
  // Once the secret is replaced the rest is valid UTF-8, so there is no sibling. Encoding first
  // would have put the secret's bytes into one.
  EXPECT_FALSE(field.contains("old_base64"));
  EXPECT_EQ(plan::Text(plan, secrets, false),
            "Target web:\n  ~ PlannedFile conf (site.mrvl:3)\n      content: old (secret) -> new (secret)\n"
            "Plan: 0 to create, 1 to change, 0 to remove, 0 unchanged.\n");
  // The secrets outlive this test's own object, so they are cleared for the tests that run after
  // it.
  utils::ForgetSecretsForTests();
}

TEST(PlanPieces, SecretsListsAndArguments) {
  utils::ForgetSecretsForTests();
  corebottom::Secrets secrets;
  secrets.Add("");
  EXPECT_FALSE(secrets.Covers("anything"));
  secrets.Add("/srv/root");
  EXPECT_TRUE(secrets.Covers("/srv/root/policy.json"));
  EXPECT_TRUE(secrets.Covers("/srv"));  // the levels above a secret path tell part of it
  EXPECT_TRUE(secrets.Covers("/srv/"));
  // Levels are compared as whole path elements: "/srv/ro" begins the secret's text but is not a
  // directory above it. A bare last element, as in the next check, is not enough either.
  EXPECT_FALSE(secrets.Covers("/srv/ro"));
  EXPECT_FALSE(secrets.Covers("root"));

  corebottom::PlanList list;
  // A limit of 0 keeps no items, yet each Add still raises the total, here to 5.
  for (int i = 0; i < 5; i++) list.Add(std::to_string(i), 0);
  EXPECT_TRUE(list.Items.empty());
  EXPECT_EQ(list.Total, 5u);

  // The verb and the spaces around the arguments go, while the space inside "content dir" stays.
  errorsink::LineLoc* line = errorsink::InFile("s.mrvl")->AtLine(3, 2, "files.copy  content dir  ");
  EXPECT_EQ(corebottom::ArgumentsAsWritten(line->MakeLocation(0)), "content dir");
  errorsink::LineLoc* bare = errorsink::InFile("s.mrvl")->AtLine(4, 2, "verb");
  EXPECT_EQ(corebottom::ArgumentsAsWritten(bare->MakeLocation(0)), "");
  EXPECT_EQ(corebottom::ArgumentsAsWritten(nullptr), "");
  EXPECT_EQ(plan::Position(nullptr), "");
}

}  // namespace
