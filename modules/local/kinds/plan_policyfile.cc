/*
 * Follows the content of one policy file through a planned run and describes each call as a
 * Change. PolicyFilePlan keeps the text the file would hold at that point: Ensure creates or
 * removes it, Attach replaces it, and each leaves the new state for the next call to compare with.
 * The helpers split a content into its documents, compare two such lists by position and word the
 * differences.
 */
#include <nlohmann/json.hpp>

#include "content/file_diff.h"
#include "kinds/plan_local.h"
#include "morvel/utils/format.h"

namespace local {

namespace {

using corebottom::PlanAction;
using nlohmann::json;

// The documents of a policy file's content, each as its JSON text; nothing when the content
// is not a policy file's.
std::optional<std::vector<std::string>> documentsOf(const std::string& content) {
  // With exceptions off, bad JSON gives a discarded value. Nothing returned is not the same as an
  // empty list: {"Policies": []} is a policy file with 0 documents.
  json parsed = json::parse(content, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object() || !parsed.contains("Policies") || !parsed["Policies"].is_array())
    return std::nullopt;
  std::vector<std::string> documents;
  // This json type sorts its keys, so documents that differ only in key order or spacing give the
  // same text.
  for (const json& document : parsed["Policies"]) documents.push_back(document.dump());
  return documents;
}

// "Allow site:Read, site:List" for the first statement of a document, for the lists.
std::string summary(const std::string& document) {
  json parsed = json::parse(document, nullptr, false);
  if (parsed.is_discarded() || !parsed.contains("Statement") || !parsed["Statement"].is_array() ||
      parsed["Statement"].empty())
    return "no statements";
  const json& first = parsed["Statement"][0];
  std::string text = first.value("Effect", "");
  std::string actions;
  if (first.contains("Action") && first["Action"].is_array())
    for (const json& action : first["Action"]) actions += (actions.empty() ? "" : ", ") + action.get<std::string>();
  if (!actions.empty()) text += " " + actions;
  // Cannot wrap, as an empty list has returned above; three statements give "(+2 statements)".
  size_t more = parsed["Statement"].size() - 1;
  if (more > 0) text += utils::Sprintf(" (+%d statements)", {static_cast<int64_t>(more)});
  return text;
}

std::string countOf(const std::optional<std::vector<std::string>>& documents) {
  return documents ? std::to_string(documents->size()) : "(not a policy file)";
}

// The documents that differ between two contents, by position.
corebottom::PlanList differences(const std::optional<std::vector<std::string>>& before,
                                 const std::vector<std::string>& after, size_t limit) {
  corebottom::PlanList list{"documents that differ", {}, 0};
  // A missing file or one that is not a policy file counts as no documents, so every new one shows
  // as added. A document put in front shifts the rest: A, B becoming C, A, B reads as two changed
  // and one added.
  std::vector<std::string> old = before.value_or(std::vector<std::string>{});
  for (size_t i = 0; i < std::max(old.size(), after.size()); i++) {
    std::string at = utils::Sprintf("document %d", {static_cast<int64_t>(i + 1)});
    if (i >= old.size()) {
      list.Add(at + " added: " + summary(after[i]), limit);
    } else if (i >= after.size()) {
      list.Add(at + " removed: " + summary(old[i]), limit);
    } else if (old[i] != after[i]) {
      list.Add(at + " changed: " + summary(after[i]), limit);
    }
  }
  return list;
}

}  // namespace

corebottom::Change PolicyFilePlan::Ensure(const std::string& path, const std::string& teardown,
                                          const std::string& emptyContent, const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  const std::optional<std::string>& content = content_;
  if (question.TearDown) {
    if (teardown != "delete" || !content) return change;
    change.Action = PlanAction::REMOVE;
    change.Fields.push_back({"path", path, std::nullopt});
    change.Fields.push_back({"documents", countOf(documentsOf(*content)), std::nullopt});
    // content refers to content_, so the reset must follow the count of documents. A second
    // teardown then finds no file and reports nothing.
    content_.reset();
    PlanRemoved(removedKey_);
    return change;
  }
  // A file already there is left alone whatever it holds, even when it is not a policy file.
  if (content) return change;
  change.Action = PlanAction::CREATE;
  change.Fields.push_back({"path", std::nullopt, path});
  change.Fields.push_back({"documents", std::nullopt, "0"});
  if (question.Diff) change.Diffs.push_back(content::FileDiff(path, "", emptyContent));
  content_ = emptyContent;
  return change;
}

corebottom::Change PolicyFilePlan::Attach(const std::string& path, const std::string& content,
                                          const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  const std::optional<std::string> before = content_;
  // The texts are compared byte for byte, and a missing file equals no content. A rewrite that
  // alters only the layout is thus a CHANGE without a list of documents.
  if (before == content) return change;
  std::vector<std::string> after = documentsOf(content).value_or(std::vector<std::string>{});
  std::optional<std::vector<std::string>> old = before ? documentsOf(*before) : std::nullopt;
  change.Action = before ? PlanAction::CHANGE : PlanAction::CREATE;
  if (!before) change.Fields.push_back({"path", std::nullopt, path});
  change.Fields.push_back(
      {"documents", before ? std::optional<std::string>(countOf(old)) : std::nullopt, std::to_string(after.size())});
  corebottom::PlanList list = differences(old, after, question.ListLimit);
  if (list.Total > 0) change.Lists.push_back(list);
  if (question.Diff) change.Diffs.push_back(content::FileDiff(path, before.value_or(""), content));
  // The next attachment is compared with this text, so it reports only what it adds itself.
  content_ = content;
  return change;
}

}  // namespace local
