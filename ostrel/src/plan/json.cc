#include <algorithm>
#include <nlohmann/json.hpp>
#include <vector>

#include "morvel/utils/printable.h"
#include "morvel/utils/secrets.h"
#include "plan/jsontext.h"
#include "plan/plan.h"

namespace plan {

using nlohmann::ordered_json;

std::string Base64(const std::string& bytes) {
  static constexpr char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    size_t n = std::min<size_t>(3, bytes.size() - i);
    unsigned group = 0;
    for (size_t k = 0; k < 3; k++)
      group = group << 8 | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
    for (size_t k = 0; k < 4; k++) out += k <= n ? digits[(group >> (18 - 6 * k)) & 63] : '=';
  }
  return out;
}

// A JSON string holds UTF-8 only. Text that is valid UTF-8 goes in as it is; other text goes in
// as its printable form (what the text plan shows), with its exact bytes in base64 under
// key + "_base64" beside it.
void PutText(ordered_json& out, const std::string& key, const std::string& raw) {
  std::string text = utils::MaskSecrets(raw);
  if (utils::IsUtf8(text)) {
    out[key] = text;
    return;
  }
  out[key] = utils::Printable(text);
  out[key + "_base64"] = Base64(text);
}

// A list of texts, the same way: when any item is not UTF-8, key + "_base64" is a list of the
// same length with the bytes of those items, and null for the others.
void PutTexts(ordered_json& out, const std::string& key, const std::vector<std::string>& texts) {
  ordered_json items = ordered_json::array(), raw = ordered_json::array();
  bool anyRaw = false;
  for (const std::string& given : texts) {
    std::string text = utils::MaskSecrets(given);
    bool utf8 = utils::IsUtf8(text);
    items.push_back(utf8 ? text : utils::Printable(text));
    raw.push_back(utf8 ? ordered_json(nullptr) : ordered_json(Base64(text)));
    anyRaw = anyRaw || !utf8;
  }
  out[key] = items;
  if (anyRaw) out[key + "_base64"] = raw;
}

namespace {

using corebottom::PlanAction;

// The version of the document's layout; raised when a field changes meaning or goes away
// (fields may be added without raising it: the "_base64" siblings of texts that are not UTF-8
// were added so).
constexpr int FORMAT_VERSION = 1;

std::string actionName(const corebottom::PlanEntry& entry) {
  if (!entry.Described) return "undescribed";
  switch (entry.Change.Action) {
    case PlanAction::CREATE:
      return "create";
    case PlanAction::CHANGE:
      return "change";
    case PlanAction::REMOVE:
      return "remove";
    case PlanAction::UNCHANGED:
      return "unchanged";
  }
  return "undescribed";
}

class jsonPlan {
 public:
  jsonPlan(const corebottom::Secrets& secrets, bool diff) : secrets_(secrets), diff_(diff) {}

  ordered_json Entry(const corebottom::PlanEntry& entry) const {
    ordered_json out;
    out["action"] = actionName(entry);
    PutText(out, "kind", entry.Kind);
    PutText(out, "name", entry.Name);
    const driverbottom::Location* loc = entry.Loc;
    bool located = loc != nullptr && loc->Line != nullptr;
    std::string position = Position(loc);
    if (located) {
      PutText(out, "file", position.substr(0, position.rfind(':')));
    } else {
      out["file"] = nullptr;
    }
    out["line"] = located ? ordered_json(loc->Line->Line) : ordered_json(nullptr);
    out["fields"] = ordered_json::array();
    for (const corebottom::PlanField& field : entry.Change.Fields) {
      ordered_json item;
      PutText(item, "name", field.Name);
      value(item, "old", field.Before);
      value(item, "new", field.After);
      out["fields"].push_back(item);
    }
    out["lists"] = ordered_json::array();
    for (const corebottom::PlanList& list : entry.Change.Lists) {
      ordered_json item;
      PutText(item, "title", list.Title);
      std::vector<std::string> items;
      for (const std::string& text : list.Items) items.push_back(shown(text));
      PutTexts(item, "items", items);
      item["total"] = list.Total;
      out["lists"].push_back(item);
    }
    if (diff_) out["diffs"] = Diffs(entry.Change.Diffs);
    return out;
  }

  // Each diff as {"title", "lines", "note"}: the note null when there are lines to show.
  ordered_json Diffs(const std::vector<corebottom::PlanDiff>& diffs) const {
    ordered_json out = ordered_json::array();
    for (const corebottom::PlanDiff& d : diffs) {
      ordered_json item;
      PutText(item, "title", shown(d.Title));
      PutTexts(item, "lines", secrets_.ShownDiff(d.Lines));
      if (d.Note.empty()) {
        item["note"] = nullptr;
      } else {
        PutText(item, "note", shown(d.Note));
      }
      out.push_back(item);
    }
    return out;
  }

 private:
  std::string shown(const std::string& text) const { return secrets_.Shown(text); }
  void value(ordered_json& out, const std::string& key, const std::optional<std::string>& text) const {
    if (text) {
      PutText(out, key, shown(*text));
    } else {
      out[key] = nullptr;
    }
  }

  const corebottom::Secrets& secrets_;
  bool diff_;
};

}  // namespace

std::string Json(const Plan& plan, const corebottom::Secrets& secrets, bool diff) {
  jsonPlan json(secrets, diff);
  ordered_json doc;
  doc["format_version"] = FORMAT_VERSION;
  doc["teardown"] = plan.TearDown;
  doc["targets"] = ordered_json::array();
  for (const TargetPlan& target : plan.Targets) {
    ordered_json changes = ordered_json::array();
    for (const corebottom::PlanEntry& entry : target.Entries) changes.push_back(json.Entry(entry));
    ordered_json item;
    PutText(item, "name", target.Name);
    item["changes"] = changes;
    doc["targets"].push_back(item);
  }
  Counts counts = plan.Count();
  doc["counts"] = {{"create", counts.Create},
                   {"change", counts.Change},
                   {"remove", counts.Remove},
                   {"unchanged", counts.Unchanged},
                   {"undescribed", counts.Undescribed}};
  doc["changes"] = counts.AnyChange();
  return doc.dump(2) + "\n";
}

}  // namespace plan
