#include <nlohmann/json.hpp>

#include "plan/plan.h"

namespace plan {

namespace {

using corebottom::PlanAction;
using nlohmann::ordered_json;

// The version of the document's layout; raised when a field changes meaning or goes away
// (fields may be added without raising it).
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
  explicit jsonPlan(const corebottom::Secrets& secrets) : secrets_(secrets) {}

  ordered_json Entry(const corebottom::PlanEntry& entry) const {
    ordered_json out;
    out["action"] = actionName(entry);
    out["kind"] = entry.Kind;
    out["name"] = entry.Name;
    const driverbottom::Location* loc = entry.Loc;
    bool located = loc != nullptr && loc->Line != nullptr;
    std::string position = Position(loc);
    out["file"] = located ? ordered_json(position.substr(0, position.rfind(':'))) : ordered_json(nullptr);
    out["line"] = located ? ordered_json(loc->Line->Line) : ordered_json(nullptr);
    out["fields"] = ordered_json::array();
    for (const corebottom::PlanField& field : entry.Change.Fields) {
      out["fields"].push_back({{"name", field.Name}, {"old", value(field.Before)}, {"new", value(field.After)}});
    }
    out["lists"] = ordered_json::array();
    for (const corebottom::PlanList& list : entry.Change.Lists) {
      ordered_json items = ordered_json::array();
      for (const std::string& item : list.Items) items.push_back(shown(item));
      out["lists"].push_back({{"title", list.Title}, {"items", items}, {"total", list.Total}});
    }
    return out;
  }

 private:
  std::string shown(const std::string& text) const { return secrets_.Covers(text) ? HIDDEN : text; }
  ordered_json value(const std::optional<std::string>& text) const {
    return text ? ordered_json(shown(*text)) : ordered_json(nullptr);
  }

  const corebottom::Secrets& secrets_;
};

}  // namespace

std::string Json(const Plan& plan, const corebottom::Secrets& secrets) {
  jsonPlan json(secrets);
  ordered_json doc;
  doc["format_version"] = FORMAT_VERSION;
  doc["teardown"] = plan.TearDown;
  doc["targets"] = ordered_json::array();
  for (const TargetPlan& target : plan.Targets) {
    ordered_json changes = ordered_json::array();
    for (const corebottom::PlanEntry& entry : target.Entries) changes.push_back(json.Entry(entry));
    doc["targets"].push_back({{"name", target.Name}, {"changes", changes}});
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
