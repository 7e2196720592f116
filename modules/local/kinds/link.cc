/*
 * Makes, finds, plans and removes a symbolic link on the machines of a place. Each phase evaluates
 * the line's expressions first; work on the machines is then handed to the place as a function
 * that runs per machine. The first look of an ensure refuses a path held by something other than a
 * link and remembers the owners found, which the update uses again. A plan makes the same
 * examination, but shows a refusal as a change that would stop, and reads a ledger so that earlier
 * lines' removals and creations count.
 */
#include "kinds/link.h"

#include <filesystem>
#include <optional>
#include <vector>

#include "fs/paths.h"
#include "kinds/ensurable.h"
#include "kinds/owners.h"
#include "kinds/plan_local.h"
#include "kinds/props.h"
#include "morvel/utils/format.h"
#include "morvel/utils/printable.h"
#include "place/attribute_changes.h"
#include "kinds/path_value.h"
#include "place/place.h"

namespace local {

namespace {

using corebottom::PlanAction;
using driverbottom::IndentWriter;
using driverbottom::Location;

// What a Link line finds on a machine: the link's directory, what is at the path, the owners.
struct linkExamined {
  Entry dir;
  Entry entry;
  Owners owners;
  std::string error;
};

// Directory and path are asked for in one call and come back in that order. Owners are looked up
// only when the line names some and nothing failed before, so error holds the first failure.
linkExamined ExamineLink(Machine& m, const std::string& path, const OwnerNames& names) {
  linkExamined l;
  std::vector<Entry> entries = m.ExamineEach({std::filesystem::path(path).parent_path().string(), path});
  l.dir = entries[0];
  l.entry = entries[1];
  l.error = !l.dir.error.empty() ? l.dir.error : l.entry.error;
  if (l.error.empty() && names.Any()) {
    l.owners = m.LookUpOwners(names.owner, names.group);
    l.error = l.owners.error;
  }
  return l;
}

// Why mode 1 refuses the line on a machine: anything but a link at the path, named.
std::string LinkRefusal(const std::string& path, const linkExamined& l) {
  // A missing directory is no refusal here, since an earlier line may make it before the update;
  // PlanLink settles that with the ledger.
  if (l.dir.kind != Entry::Kind::Missing && l.dir.kind != Entry::Kind::Directory)
    return std::filesystem::path(path).parent_path().string() + " exists and is not a directory";
  if (l.entry.kind == Entry::Kind::Missing || l.entry.kind == Entry::Kind::Link) return "";
  return NotALink(path, l.entry.kind);
}

// Shapes a failure as a CHANGE, so that a line which would stop shows up in the plan instead of
// looking unchanged.
corebottom::Change Stop(const std::string& why) {
  corebottom::Change change;
  change.Action = PlanAction::CHANGE;
  change.Lists.push_back({"the update would stop with", {why}, 1});
  return change;
}

// What the line's update or teardown would do on machine, from what it examined there.
corebottom::Change PlanLink(const Machine& machine, const std::string& path, const std::string& target,
                            const std::string& teardown, const OwnerNames& names, const linkExamined& l,
                            const corebottom::PlanQuestion& question) {
  corebottom::Change change;
  const std::string key = machine.LedgerKey(path);
  const bool gone = PlannedRemoved(key);
  // A link that an earlier line removes counts as absent, so an update plans a new one and a
  // teardown does not remove it twice.
  const bool isLink = !gone && l.entry.kind == Entry::Kind::Link;
  if (question.TearDown) {
    if (teardown != "delete" || !isLink) return change;
    change.Action = PlanAction::REMOVE;
    change.Fields.push_back({"path", path, std::nullopt});
    change.Fields.push_back({"target", l.entry.target, std::nullopt});
    PlanRemoved(key);
    return change;
  }
  const std::string dir = std::filesystem::path(path).parent_path().string();
  const std::string refused = LinkRefusal(path, l);
  if (!refused.empty() && !gone) return Stop(refused);
  if (l.dir.kind == Entry::Kind::Missing && !PlannedCreated(machine.LedgerKey(dir)))
    return Stop("cannot make the link " + path + ": " + dir + " does not exist");
  const Attributes attrs = AttributesOn(&l.owners, names, std::nullopt);
  // A link made or replaced gets the line's owners, else the old link's (or this user's).
  Entry now = isLink ? l.entry : Entry{};
  // Checked before any field is added, so a plan that would stop lists only the reason.
  if (names.Any()) {
    const std::string cannot = OwnerRefusal(path, now, l.owners, attrs);
    if (!cannot.empty()) return Stop(cannot);
  }
  if (!isLink) {
    change.Action = PlanAction::CREATE;
    change.Fields.push_back({"path", std::nullopt, path});
    change.Fields.push_back({"target", std::nullopt, target});
  } else if (l.entry.target != target) {
    // The stored text is compared, not where it leads: "releases/41" against "releases/42" gives a
    // target field, and so would "./releases/42" against "releases/42", though both lead to the
    // same place.
    change.Fields.push_back({"target", l.entry.target, target});
  }
  PlanOwnerFields(now, attrs, change);
  // A new link already has CREATE; an existing one becomes CHANGE only when some field differs.
  if (change.Action == PlanAction::UNCHANGED && !change.Fields.empty()) change.Action = PlanAction::CHANGE;
  return change;
}

// Serves both ensure and find. For a find, finding_ is true, and the target, owner and group
// expressions are null, as is changes_.
class linkEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  linkEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                driverbottom::Expr* path, driverbottom::Expr* target, driverbottom::Expr* owner, driverbottom::Expr* group,
                driverbottom::Expr* host, std::string teardown, bool finding)
      : LocalEnsurable("Link", tools, loc, id, std::move(name), std::move(teardown)),
        pathExpr_(path),
        targetExpr_(target),
        ownerExpr_(owner),
        groupExpr_(group),
        hostExpr_(host),
        finding_(finding),
        changes_(finding ? nullptr : driverbottom::New<LineChanges>("Link " + name_)) {}

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    bool refused = false;
    // The second function decides whether a machine is refused, the third reports the reason. A
    // find refuses nothing: whatever is there but is not a link counts as not found.
    auto found = place_->Examine<linkExamined>(
        [&](Machine& m) { return ExamineLink(m, path_, names_); },
        [&](const linkExamined& l) { return finding_ ? std::string() : LinkRefusal(path_, l); },
        [&](const std::string& reason) {
          tools_->Storage()->Errorf(loc_, "Link %s: %s", {name_, reason});
          refused = true;
        });
    // One refusal is enough to present nothing, even for the machines that passed.
    if (refused) return;
    std::vector<std::string> targets(found.size());
    bool anywhere = false;
    for (size_t i = 0; i < found.size(); i++) {
      if (!found[i]) continue;
      owners_.Keep(place_->At(i), found[i]->owners);
      if (found[i]->entry.kind != Entry::Kind::Link) continue;
      anywhere = true;
      targets[i] = found[i]->entry.target;
    }
    // A link on a single machine is enough to count as found. Machines without one keep an empty
    // target, so that slot i still belongs to machine i.
    if (!anywhere) return presenter->NotFound();
    presenter->Present(driverbottom::New<PathValue>("Link", loc_, place_, changes_, path_, targets, "target"));
  }

  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    std::vector<std::string> targets(place_->Count());
    if (!targets.empty()) targets[0] = target_;
    presenter->Present(driverbottom::New<PathValue>("Link", loc_, place_, changes_, path_, std::vector<std::string>{}, "target"));
  }

  void UpdateReality() override {
    if (!Evaluate()) NoUsablePath();
    place_->Act([&](Machine& m) {
      // Refusal has to come first because it also fills the cache: Of returns null for a machine
      // never asked, and AttributesOn would then leave the ids unset.
      if (std::string refused = owners_.Refusal(m, names_); !refused.empty()) return Done{{}, refused};
      return m.PutLink(path_, target_, AttributesOn(owners_.Of(m), names_, std::nullopt));
    }, changes_);
  }

  void TearDown() override {
    if (!Evaluate()) NoUsablePath();
    if (teardown_ != "delete") return;
    place_->Act([&](Machine& m) { return m.RemoveLink(path_); });
  }

  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    if (!Evaluate()) NoUsablePath();
    if (question.TearDown && teardown_ != "delete") return {};
    // No refusal function is passed, so a refused machine still gets a plan, in which PlanLink
    // names the reason.
    auto examined = place_->Examine<linkExamined>([&](Machine& m) { return ExamineLink(m, path_, names_); });
    std::vector<std::optional<corebottom::Change>> changes(examined.size());
    for (size_t i = 0; i < examined.size(); i++)
      if (examined[i]) changes[i] = PlanLink(place_->At(i), path_, target_, teardown_, names_, *examined[i], question);
    return place_->PlanEntry(changes, changes_);
  }

 private:
  // A failure is remembered, so later phases fail at once without reporting the same error again.
  // A success is not: each phase evaluates afresh and overwrites path_, target_, names_ and
  // place_.
  bool Evaluate() {
    if (refused_) return false;
    refused_ = !EvaluateNow();
    return !refused_;
  }

  bool EvaluateNow() {
    if (pathExpr_ == nullptr) return false;  // reported when the line was resolved
    std::string path;
    if (!EvalText(tools_, pathExpr_, "the path of Link " + name_, path)) return false;
    // A NUL would end the path early in system calls, so such a text is treated like one that is
    // not absolute. The root is refused as well, as no link can take its place.
    std::string clean = path.find('\0') == std::string::npos ? CleanAbsolute(path) : "";
    if (clean.empty() || clean == "/") {
      tools_->Storage()->Errorf(pathExpr_->Loc(), "the path of Link %s must be an absolute path: \"%s\"",
                                {name_, utils::Printable(path)});
      return false;
    }
    path_ = clean;
    if (!finding_) {
      if (targetExpr_ == nullptr) return false;  // reported when the line was resolved
      if (!EvalText(tools_, targetExpr_, "the target of Link " + name_, target_)) return false;
      // The target is otherwise kept as written, since a link may hold a relative text. System
      // calls read it up to the first NUL, so "a\0b" would be stored as "a".
      if (target_.empty() || target_.find('\0') != std::string::npos) {
        tools_->Storage()->Errorf(targetExpr_->Loc(), "the target of Link %s must be a text, not empty and without a NUL byte",
                                  {name_});
        return false;
      }
    }
    if (!EvalOwnerNames(tools_, ownerExpr_, groupExpr_, "Link " + name_, names_)) return false;
    return (place_ = EvalPlace(tools_, hostExpr_, "Link " + name_)) != nullptr;
  }

  driverbottom::Expr* pathExpr_;
  driverbottom::Expr* targetExpr_;
  driverbottom::Expr* ownerExpr_;
  driverbottom::Expr* groupExpr_;
  driverbottom::Expr* hostExpr_;
  const bool finding_;
  LineChanges* const changes_;  // what it changed, for a Command's when (null: a find)
  Place* place_ = nullptr;
  bool refused_ = false;
  std::string path_;
  std::string target_;
  OwnerNames names_;
  MachineOwners owners_;
};

// Lets a find use linkEnsurable as a FindCoin: it forwards the look at the initial state and the
// descriptions, and offers no way to update or tear down.
class linkFinder : public corebottom::FindCoin {
 public:
  explicit linkFinder(linkEnsurable* link) : link_(link) {}
  corebottom::CoinId* CoinId() override { return link_->CoinId(); }
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override { link_->DetermineInitialState(presenter); }
  const Location* Loc() override { return link_->Loc(); }
  std::string ShortDescription() override { return link_->ShortDescription(); }
  void DumpTo(IndentWriter& w) override { link_->DumpTo(w); }

 private:
  linkEnsurable* link_;
};

class linkKind : public corebottom::Blank {
 public:
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                             const std::string& name, const corebottom::Properties& all) override {
    // Copied because TakeHostProperty alters the set it is given: host has to be out before the
    // check, whose list of known names does not hold it.
    corebottom::Properties properties = all;
    driverbottom::Expr* host = TakeHostProperty(properties);
    CheckKnownProperties(tools, "Link", properties, {"path"});
    driverbottom::Expr* path = FindProperty(properties, "path");
    if (path == nullptr) tools->Reporter()->ReportAtf(loc, "Link %s needs a path property", {name});
    return driverbottom::New<linkFinder>(driverbottom::New<linkEnsurable>(tools, loc, id, name, path, nullptr, nullptr,
                                                                          nullptr, host, "preserve", true));
  }
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& all,
                              corebottom::TearDown* teardown) override {
    corebottom::Properties properties = all;
    driverbottom::Expr* host = TakeHostProperty(properties);
    CheckKnownProperties(tools, "Link", properties, {"path", "target", "owner", "group"});
    driverbottom::Expr* path = FindProperty(properties, "path");
    driverbottom::Expr* target = FindProperty(properties, "target");
    // Reported without returning; EvaluateNow later meets the null expression and fails without a
    // second message.
    if (path == nullptr || target == nullptr)
      tools->Reporter()->ReportAtf(loc, "Link %s needs a path property and a target property", {name});
    // No teardown given means preserve. An unknown mode is reported and still passed on, where it
    // removes nothing, since TearDown acts on delete alone.
    std::string mode = teardown != nullptr ? teardown->Mode() : "preserve";
    if (mode != "preserve" && mode != "delete")
      tools->Reporter()->ReportAtf(loc, "Link %s: unknown teardown mode %s (use preserve or delete)", {name, mode});
    return driverbottom::New<linkEnsurable>(tools, loc, id, name, path, target, FindProperty(properties, "owner"),
                                            FindProperty(properties, "group"), host, mode, false);
  }
  std::string ShortDescription() override { return "Link"; }
};

}  // namespace

corebottom::Blank* NewLinkKind() { return driverbottom::New<linkKind>(); }

}  // namespace local
