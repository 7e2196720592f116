#include "morvel/utils/format.h"
#include "morvel/utils/printable.h"
#include "morvel/utils/secrets.h"
#include "plan/plan.h"

namespace plan {

namespace {

using corebottom::PlanAction;

char symbolOf(const corebottom::PlanEntry& entry) {
  if (!entry.Described) return '?';
  switch (entry.Change.Action) {
    case PlanAction::CREATE:
      return '+';
    case PlanAction::CHANGE:
      return '~';
    case PlanAction::REMOVE:
      return '-';
    case PlanAction::UNCHANGED:
      return '=';
  }
  return '?';
}

class textPlan {
 public:
  textPlan(const corebottom::Secrets& secrets, bool verbose, bool diff)
      : secrets_(secrets), verbose_(verbose), diff_(diff) {}

  void Target(const TargetPlan& target) {
    line("Target %s:", {target.Name});
    bool shown = false;
    for (const corebottom::PlanEntry& entry : target.Entries) {
      if (entry.Described && entry.Change.Action == PlanAction::UNCHANGED && !verbose_) continue;
      Entry(entry);
      shown = true;
    }
    if (!shown) line("  nothing would change");
  }

  void Entry(const corebottom::PlanEntry& entry) {
    std::string head = std::string(1, symbolOf(entry)) + " " + entry.Kind;
    if (!entry.Name.empty()) head += " " + entry.Name;
    std::string at = Position(entry.Loc);
    if (!at.empty()) head += " (" + at + ")";
    if (!entry.Described) head += ": would run (this kind does not describe its changes)";
    line("  %s", {head});
    for (const corebottom::PlanField& field : entry.Change.Fields) {
      line("      %s: %s -> %s", {field.Name, value(field.Before), value(field.After)});
    }
    for (const corebottom::PlanList& list : entry.Change.Lists) {
      line("      %s: %d", {list.Title, static_cast<int64_t>(list.Total)});
      for (const std::string& item : list.Items) line("        %s", {shown(item)});
      if (list.Total > list.Items.size())
        line("        ... and %d more", {static_cast<int64_t>(list.Total - list.Items.size())});
    }
    if (diff_) Diffs(entry.Change.Diffs);
  }

  // Under the fields and lists: per file "diff TITLE:" and its lines one level deeper, or
  // "diff TITLE: NOTE" when there are none to show.
  void Diffs(const std::vector<corebottom::PlanDiff>& diffs) {
    for (const corebottom::PlanDiff& d : diffs) {
      if (!d.Note.empty()) {
        line("      diff %s: %s", {shown(d.Title), shown(d.Note)});
        continue;
      }
      line("      diff %s:", {shown(d.Title)});
      for (const std::string& text : secrets_.ShownDiff(d.Lines)) line("        %s", {text});
    }
  }

  void Summary(const Counts& counts) {
    std::string text = utils::Sprintf("Plan: %d to create, %d to change, %d to remove, %d unchanged",
                                      {counts.Create, counts.Change, counts.Remove, counts.Unchanged});
    if (counts.Undescribed > 0) text += utils::Sprintf(", %d not described", {counts.Undescribed});
    line("%s.", {text});
  }

  std::string out;

 private:
  // Every line is one line: what it holds from outside (names, paths, values) is written in
  // its printable form, so a file name can neither forge a line nor reach the terminal as a
  // control sequence. Its secrets are masked first, whatever part of the line holds them.
  void line(std::string_view format, const driverbottom::Args& args = {}) {
    out += utils::Printable(utils::MaskSecrets(utils::Sprintf(format, args))) + "\n";
  }
  std::string shown(const std::string& text) const { return secrets_.Shown(text); }
  std::string value(const std::optional<std::string>& text) const { return text ? shown(*text) : "(none)"; }

  const corebottom::Secrets& secrets_;
  bool verbose_;
  bool diff_;
};

}  // namespace

std::string Text(const Plan& plan, const corebottom::Secrets& secrets, bool verbose, bool diff) {
  textPlan text(secrets, verbose, diff);
  for (const TargetPlan& target : plan.Targets) text.Target(target);
  text.Summary(plan.Count());
  return text.out;
}

}  // namespace plan
