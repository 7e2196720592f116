// Plans against real runs of the program: a plan changes nothing, in any kind of run, and
// what it says is what the run then does.
#include "runs.h"

#include "base64_decoded.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>

namespace planruns {
namespace {

using nlohmann::json;

// The paths the plan says would be created, changed or removed, for entries whose name is
// the file's name under files/ (as the scripts below name them).
std::set<std::string> PlannedPaths(const json& plan) {
  // An undescribed change is not "unchanged" either, so its path is in the set and the caller has
  // to take it out where it does not fit. An entry named stale gives files/stale.txt.
  std::set<std::string> paths;
  for (const auto& target : plan["targets"])
    for (const auto& change : target["changes"])
      if (change["action"] != "unchanged") paths.insert("files/" + change["name"].get<std::string>() + ".txt");
  return paths;
}

// Puts --plan --json ahead of the caller's arguments and parses standard output alone. The status
// is checked with EXPECT because ASSERT cannot be used in a function that returns a value. Output
// that is not one JSON document gives a discarded value instead of an exception.
json Plan(const Scratch& s, const std::vector<std::string>& modules, std::vector<std::string> args) {
  args.insert(args.begin(), {"--plan", "--json"});
  Ran ran = s.Morvel(modules, args);
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  return json::parse(ran.out, nullptr, false);
}

// Files of the test kind: missing, differing, matching, a secret from the environment, and of a kind
// that does not describe itself; target "marked" has a line marked destroy; target "plain"
// one file that is as it should be.
void FileSite(const Scratch& s) {
  s.Write("scripts/site.mrvl",
          "  target web\n"
          "    env.secret \"PLAN_RUNS_SECRET\" => secret\n"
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
  // fresh.txt and secret.txt do not exist at first, so a plan of web has two files to create;
  // stale.txt differs from its script line, and the other two already match theirs.
  s.Write("files/stale.txt", "old");
  s.Write("files/same.txt", "same");
  s.Write("files/opaque.txt", "opaque");
  // The program inherits this through the shell that starts it; the tests search its output for
  // the value to see that it is not printed.
  setenv("PLAN_RUNS_SECRET", "hunter2", 1);
}

// Each run gets its own pair of snapshots, so a failure names the arguments that caused it. No
// deployment takes place in between, so the runs start from the same files as long as the earlier
// ones changed nothing.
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
    // Directory times count in this comparison, so a file created and deleted again during the run
    // would show as its directory's new time.
    EXPECT_EQ(Changed(before, Take(s.Path())), std::set<std::string>{}) << args[0] << " " << args[1];
    EXPECT_EQ(ran.out.find("hunter2"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.err.find("hunter2"), std::string::npos) << ran.err;
  }
}

// Plan, run, compare what the run changed with the plan; then the same for the teardown.
TEST(PlanRuns, APlanOfFilesSaysWhatTheRunDoes) {
  Scratch s;
  FileSite(s);
  json plan = Plan(s, {TestModule()}, {"web"});
  // fresh and secret are missing (create 2), stale differs (change 1), same matches (unchanged 1)
  // and the opaque file is counted apart as undescribed, five lines in all.
  EXPECT_EQ(plan["counts"], json({{"create", 2}, {"change", 1}, {"remove", 0}, {"unchanged", 1}, {"undescribed", 1}}));
  Snapshot before = Take(s.Path());
  Ran ran = s.Morvel({TestModule()}, {"web"});
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  std::set<std::string> planned = PlannedPaths(plan);
  // Without directory times: creating fresh.txt gives the files folder a new time, which no line
  // of the plan mentions.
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
  // same is marked preserve and so is not in the set. The opaque file is in it this time: its line
  // is not reported as unchanged, and the teardown does delete it.
  EXPECT_EQ(planned,
            (std::set<std::string>{"files/fresh.txt", "files/stale.txt", "files/secret.txt", "files/opaque.txt"}));
  EXPECT_EQ(Changed(before, Take(s.Path()), false), planned);
}

// Goes through the statuses in turn: plain matches its one file (0), a line marked destroy is a
// pending change (3), an edited file is drift (3), and a model that cannot be built is an error
// (1) and prints no summary.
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

namespace planruns {
namespace {

// The local kinds: a directory with a pour and a policy file in it.
struct LocalSite {
  // Only a reference: the Scratch must outlive the site, so the tests declare it first.
  const Scratch& s;
  // Two levels below the scratch folder, and the constructor creates neither, so a first plan has
  // both out and out/site to create.
  std::string out;

  explicit LocalSite(const Scratch& scratch, const std::string& teardown = "delete",
                     const std::string& action = "site:Read")
      : s(scratch), out(scratch.Path() + "/out/site") {
    Script(teardown, action);
    s.Write("content/index.html", "<p>hello</p>\n");
    s.Write("content/css/site.css", "p {}\n");
    s.Write("content/blog/first.html", "<p>first</p>\n");
  }

  void Script(const std::string& teardown, const std::string& action) const {
    s.Write("scripts/site.mrvl",
            "  target site\n"
            "    ensure Directory \"site\" => dir\n"
            "      path <- \"" +
                out +
                "\"\n"
                "      mode <- \"0750\"\n"
                "      @teardown " +
                teardown +
                "\n"
                "    files.dir \"" +
                s.Path() +
                "\" \"content\" => content\n"
                "    files.copy content dir\n"
                "    policy => readers\n"
                "      allow \"" +
                action +
                "\" \"pages/*\"\n"
                "        principal \"group\" \"everyone\"\n"
                "    ensure PolicyFile \"grants\" => grants\n"
                "      dir <- \"" +
                out +
                "\"\n"
                "      file <- \"policy.json\"\n"
                "      @teardown delete\n"
                "    attachPolicy grants readers\n"
                "    coin Text \"banner\" => banner\n"
                "      parts <- [\"deployed to\", dir]\n"
                "    show banner\n");
  }
  json Plan(std::vector<std::string> args = {}) const {
    args.push_back("site");
    return planruns::Plan(s, {LocalModule()}, args);
  }
  Ran Run(std::vector<std::string> args = {}) const {
    args.push_back("site");
    return s.Morvel({LocalModule()}, args);
  }
};

// The entry of the plan for the line at line (1-based in the script above).
json At(const json& plan, int line) {
  // Looks only at the first target. With no entry for the line the result is null, and looking up
  // "action" in the caller's copy then gives null too, so the expectation fails instead of reading
  // another line's entry.
  for (const auto& change : plan["targets"][0]["changes"])
    if (change["line"] == line) return change;
  return json();
}

std::set<std::string> Items(const json& change, const std::string& title, const std::string& prefix = "") {
  std::set<std::string> items;
  for (const auto& list : change["lists"])
    if (list["title"] == title)
      for (const auto& item : list["items"]) items.insert(prefix + item.get<std::string>());
  return items;
}

std::set<std::string> Union(std::initializer_list<std::set<std::string>> sets) {
  std::set<std::string> all;
  for (const auto& set : sets) all.insert(set.begin(), set.end());
  return all;
}

// What the run changed, relative to the scratch folder, against what the plan said of each line.
TEST(LocalPlans, TheFirstDeploymentDoesWhatThePlanSays) {
  Scratch s;
  LocalSite site(s);
  json plan = site.Plan();
  json dir = At(plan, 2), copy = At(plan, 7), file = At(plan, 11), attach = At(plan, 15);
  EXPECT_EQ(dir["action"], "create");
  EXPECT_EQ(copy["action"], "change");
  EXPECT_EQ(file["action"], "create");
  EXPECT_EQ(attach["action"], "change");
  // The directory and the policy file are created, the copy and the attachment change something;
  // the policy, coin and show lines are not in the counts.
  EXPECT_EQ(plan["counts"], json({{"create", 2}, {"change", 2}, {"remove", 0}, {"unchanged", 0}, {"undescribed", 0}}));
  std::set<std::string> levels;
  // This list holds absolute paths. Cutting the scratch path and the slash after it leaves the
  // names a snapshot uses: /tmp/x/out/site becomes out/site.
  for (const std::string& level : Items(dir, "directories to create")) levels.insert(level.substr(s.Path().size() + 1));
  EXPECT_EQ(levels, (std::set<std::string>{"out", "out/site"}));

  Snapshot before = Take(s.Path());
  Ran ran = site.Run();
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  std::set<std::string> planned = Union({levels,
                                         Items(copy, "directories to create", "out/site/"),
                                         Items(copy, "files to write", "out/site/"),
                                         {"out/site/policy.json"}});
  EXPECT_EQ(Changed(before, Take(s.Path()), false), planned);
  EXPECT_EQ(Items(copy, "files to write"), (std::set<std::string>{"index.html", "css/site.css", "blog/first.html"}));

  // Deployed: nothing would change, and the run changes nothing.
  Ran check = site.Run({"--check"});
  EXPECT_EQ(check.status, 0) << check.out;
  before = Take(s.Path());
  ASSERT_EQ(site.Run().status, 0);
  EXPECT_EQ(Changed(before, Take(s.Path())), std::set<std::string>{});
}

TEST(LocalPlans, DriftIsWhatTheNextDeploymentRepairs) {
  Scratch s;
  LocalSite site(s);
  ASSERT_EQ(site.Run().status, 0);
  // Each edit below belongs to one line of the script: the two content files to the copy, the mode
  // to the directory, the new action to the attachment.
  s.Write("content/index.html", "<p>changed</p>\n");
  s.Write("content/blog/second.html", "<p>second</p>\n");
  chmod(site.out.c_str(), 0700);
  site.Script("delete", "site:List");
  json plan = site.Plan({"--verbose"});
  json dir = At(plan, 2), copy = At(plan, 7), file = At(plan, 11), attach = At(plan, 15);
  EXPECT_EQ(dir["action"], "change");
  EXPECT_EQ(dir["fields"], json::parse(R"([{"name": "mode", "old": "0700", "new": "0750"}])"));
  EXPECT_EQ(Items(copy, "files to write"), (std::set<std::string>{"index.html", "blog/second.html"}));
  // The PolicyFile line stays unchanged although policy.json is rewritten below: a difference in
  // the documents is told at the attachPolicy line.
  EXPECT_EQ(file["action"], "unchanged");
  EXPECT_EQ(attach["action"], "change");
  EXPECT_EQ(Items(attach, "documents that differ"), std::set<std::string>{"document 1 changed: Allow site:List"});

  Snapshot before = Take(s.Path());
  ASSERT_EQ(site.Run().status, 0);
  std::set<std::string> changed = Changed(before, Take(s.Path()), false);
  // out/site is here for its mode, 0700 back to 0750; its new time alone would not count.
  // css/site.css is absent because its content still matches.
  EXPECT_EQ(changed, (std::set<std::string>{"out/site", "out/site/index.html", "out/site/blog/second.html",
                                            "out/site/policy.json"}));
}

// A source the copy skips is listed by its own path and is no drift: once the rest is
// deployed, a check finds nothing to do.
TEST(LocalPlans, SkippedSourcesAreToldAndAreNoChange) {
  Scratch s;
  LocalSite site(s);
  s.Write("content/v2/page.html", "<p>v2</p>\n");
  ASSERT_EQ(symlink("v2", (s.Path() + "/content/current").c_str()), 0);
  json copy = At(site.Plan(), 7);
  EXPECT_EQ(copy["action"], "change");
  EXPECT_EQ(Items(copy, "sources to skip (not regular files)"),
            std::set<std::string>{s.Path() + "/content/current"});
  ASSERT_EQ(site.Run().status, 0);
  copy = At(site.Plan({"--verbose"}), 7);
  EXPECT_EQ(copy["action"], "unchanged");
  EXPECT_EQ(Items(copy, "sources to skip (not regular files)"),
            std::set<std::string>{s.Path() + "/content/current"});
  Ran check = site.Run({"--check"});
  EXPECT_EQ(check.status, 0) << check.out;
}

TEST(LocalPlans, TeardownsRemoveWhatThePlanSays) {
  for (std::string mode : {"delete", "empty", "preserve"}) {
    Scratch s;
    LocalSite site(s, mode);
    ASSERT_EQ(site.Run().status, 0);
    json plan = site.Plan({"--teardown"});
    Snapshot before = Take(s.Path());
    ASSERT_EQ(site.Run({"--teardown"}).status, 0) << mode;
    // Without directory times: with empty and preserve, removing policy.json gives out/site a new
    // time while the directory itself stays.
    std::set<std::string> changed = Changed(before, Take(s.Path()), false);
    std::set<std::string> planned;
    if (At(plan, 11)["action"] == "remove") planned.insert("out/site/policy.json");
    json dir = At(plan, 2);
    // Only an action of remove adds the directory, and its entries are relative to it. As planned
    // is a set, policy.json may be named by both lines and still count once.
    if (dir["action"] == "remove") {
      planned.insert("out/site");
      for (const std::string& entry : Items(dir, "entries to remove")) planned.insert("out/site/" + entry);
    }
    EXPECT_EQ(changed, planned) << mode;
    EXPECT_EQ(dir["action"], mode == "delete" ? "remove" : "unchanged") << mode;  // "empty": files are left
  }
}

// A policy file alone in a directory torn down "empty": the file goes first, so the directory
// is empty by the time it is torn down, and the plan says so.
TEST(LocalPlans, ATeardownSeesWhatEarlierLinesWouldRemove) {
  Scratch s;
  std::string out = s.Path() + "/out";
  s.Write("scripts/site.mrvl",
          "  target site\n"
          "    ensure Directory \"site\" => dir\n"
          "      path <- \"" +
              out +
              "\"\n"
              "      @teardown empty\n"
              "    policy => readers\n"
              "      allow \"site:Read\" \"pages/*\"\n"
              "    ensure PolicyFile \"grants\" => grants\n"
              "      path <- \"" +
              out +
              "/policy.json\"\n"
              "      @teardown delete\n"
              "    attachPolicy grants readers\n");
  ASSERT_EQ(s.Morvel({LocalModule()}, {"site"}).status, 0);
  json plan = Plan(s, {LocalModule()}, {"--teardown", "site"});
  // The policy file and the directory. Judged by the disk as it is before the teardown, the
  // directory would still hold policy.json and the count would be 1.
  EXPECT_EQ(plan["counts"]["remove"], 2) << plan.dump();
  ASSERT_EQ(s.Morvel({LocalModule()}, {"--teardown", "site"}).status, 0);
  EXPECT_EQ(Take(s.Path()).count("out"), 0u);
}

TEST(LocalPlans, LongListsKeepTheFirstAndCountAll) {
  Scratch s;
  LocalSite site(s);
  // Thirty files with the three of LocalSite make 33. The JSON keeps 20 names beside the full
  // total, and the text says 33 - 20 = 13 more.
  for (int i = 0; i < 30; i++) s.Write("content/many/" + std::to_string(100 + i) + ".txt", "x");
  json copy = At(site.Plan(), 7);
  const auto& files = copy["lists"][1];
  EXPECT_EQ(files["title"], "files to write");
  EXPECT_EQ(files["total"], 33);
  EXPECT_EQ(files["items"].size(), 20u);
  Ran text = site.Run({"--plan"});
  EXPECT_NE(text.out.find("      files to write: 33\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("        ... and 13 more\n"), std::string::npos) << text.out;
}

// Names a source tree can hold: one with a newline, a forged plan line and an escape sequence,
// one that is not UTF-8 (Latin-1), and a link (skipped, and logged) with a forged log line and
// a terminal title sequence in its name (a link to a directory).
const std::string FORGED = "a\nPlan: 9 to create, 0 to change, 0 to remove, 0 unchanged.\x1b[2J.html";
// The byte e9 before a dot is not valid UTF-8, so a JSON string cannot hold it as it is; the
// printed form is octal, e9 being 351.
const std::string LATIN1 = "caf\xe9.html";
// The three control characters appear in the expected output as octal: newline 012, escape 033,
// bell 007.
const std::string LINK = "link\n00:00:00 local: forged\x1b]0;owned\x07";

// The names of a plan list as a consumer decodes them: the base64 sibling where there is one.
std::set<std::string> DecodedItems(const json& change, const std::string& title) {
  std::set<std::string> names;
  for (const auto& list : change["lists"]) {
    if (list["title"] != title) continue;
    // items_base64 runs parallel to items, with null where the text in items is to be used. Taking
    // the raw bytes where they exist lets the tests compare with the names on disk; a value that
    // does not decode puts a marker in the set, so the comparison fails.
    for (size_t i = 0; i < list["items"].size(); i++) {
      const json* raw = list.contains("items_base64") ? &list["items_base64"][i] : nullptr;
      if (raw == nullptr || raw->is_null()) {
        names.insert(list["items"][i].get<std::string>());
      } else {
        names.insert(Base64Decoded(raw->get<std::string>()).value_or("(not base64)"));
      }
    }
  }
  return names;
}

// Every line of text: none may hold a control character, and each must be one the program wrote.
void ExpectPlainLines(const std::string& text, const std::regex& line, const std::string& what) {
  // Splitting at newlines is part of the check: a name printed with a raw newline would start a
  // line of its own, which then has to match the pattern.
  std::istringstream lines(text);
  for (std::string one; std::getline(lines, one);) {
    // Where char is signed, bytes from 0x80 up are negative; the test for c >= 0 keeps them from
    // counting as control characters. 0x7f is delete.
    EXPECT_TRUE(std::none_of(one.begin(), one.end(), [](char c) { return (c >= 0 && c < 0x20) || c == 0x7f; }))
        << what << ": " << one;
    EXPECT_TRUE(std::regex_match(one, line)) << what << ": " << one;
  }
}

// Follows the same odd names through the text plan, the JSON, the log of a real run and the files
// it writes, and ends with a check that finds nothing left to do.
TEST(LocalPlans, OddNamesArePrintedEscapedAndCarriedExactlyInJson) {
  Scratch s;
  LocalSite site(s);
  s.Write("content/" + FORGED, "forged\n");
  s.Write("content/" + LATIN1, "latin\n");
  ASSERT_EQ(symlink("css", (s.Path() + "/content/" + LINK).c_str()), 0);

  Ran text = site.Run({"--plan"});
  ASSERT_EQ(text.status, 0) << text.out << text.err;
  EXPECT_NE(text.out.find("\n        a\\#012Plan: 9 to create, 0 to change, 0 to remove, 0 unchanged.\\#033[2J.html\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("\n        caf\\#351.html\n"), std::string::npos) << text.out;
  EXPECT_NE(text.out.find("/content/link\\#01200:00:00 local: forged\\#033]0;owned\\#007\n"),
            std::string::npos)
      << text.out;
  ExpectPlainLines(text.out, std::regex("(Target .*:|  [-+~=?] .*|      .*|Plan: .*)"), "plan");
  size_t plans = 0;
  // The pattern above accepts any line that begins with Plan:, so a forged one would pass it.
  // Counting those at a line start finds it: the escaped name has #012 before its Plan:, not a
  // newline.
  for (size_t at = text.out.find("\nPlan: "); at != std::string::npos; at = text.out.find("\nPlan: ", at + 1)) plans++;
  EXPECT_EQ(plans, 1u) << text.out;

  for (std::string mode : {"--plan", "--check"}) {
    Ran ran = site.Run({mode, "--json"});
    EXPECT_EQ(ran.status, mode == "--plan" ? 0 : 3) << ran.err;
    json plan = json::parse(ran.out, nullptr, false);
    if (plan.is_discarded()) {
      ADD_FAILURE() << mode << ": not one JSON document: " << ran.out << ran.err;
      continue;
    }
    EXPECT_EQ(plan["changes"], true);
    json copy = At(plan, 7);
    EXPECT_EQ(DecodedItems(copy, "files to write"),
              (std::set<std::string>{"index.html", "css/site.css", "blog/first.html", FORGED, LATIN1}));
    EXPECT_EQ(DecodedItems(copy, "sources to skip (not regular files)"),
              std::set<std::string>{s.Path() + "/content/" + LINK});
  }

  Ran run = site.Run();
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find(" local: skipped " + s.Path() + "/content/link\\#01200:00:00 local: forged"
                         "\\#033]0;owned\\#007: "),
            std::string::npos)
      << run.err;
  ExpectPlainLines(run.err, std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d (loading|local:) .*"), "log");
  struct stat st;
  // On disk the names keep their exact bytes; only what is printed is escaped.
  EXPECT_EQ(stat((site.out + "/" + FORGED).c_str(), &st), 0);
  EXPECT_EQ(stat((site.out + "/" + LATIN1).c_str(), &st), 0);
  Ran check = site.Run({"--check", "--json"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  EXPECT_EQ(json::parse(check.out, nullptr, false)["changes"], false) << check.out;
}

TEST(LocalPlans, NoPlanChangesTheMachine) {
  Scratch s;
  LocalSite site(s);
  ASSERT_EQ(site.Run().status, 0);
  // Drift on four sides, so that the plans have changes to tell: a changed page, a page in a new
  // folder, the directory's mode and the policy's action. All of it is in place before the loop,
  // so each pair of snapshots spans nothing but the program's run.
  s.Write("content/index.html", "<p>changed</p>\n");
  s.Write("content/new/page.html", "<p>new</p>\n");
  chmod(site.out.c_str(), 0700);
  site.Script("delete", "site:List");
  for (const auto& args : std::vector<std::vector<std::string>>{{"--plan"},
                                                                {"--plan", "--json", "--verbose"},
                                                                {"--check"},
                                                                {"--plan", "--teardown"},
                                                                {"--check", "--json", "--teardown"}}) {
    Snapshot before = Take(s.Path());
    Ran ran = site.Run(args);
    EXPECT_TRUE(ran.status == 0 || ran.status == 3) << args[0] << ran.out << ran.err;
    EXPECT_EQ(Changed(before, Take(s.Path())), std::set<std::string>{}) << args[0] << " " << args.size();
  }
}

}  // namespace
}  // namespace planruns
