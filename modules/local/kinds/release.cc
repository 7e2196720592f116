/*
 * Manages a root directory of releases, on this machine or a group, from the ensure or find line
 * through update, plan and teardown. Mint and Find check the property names and collect
 * expressions into a releaseEnsurable; its Evaluate later turns them into one release::Line, kept
 * in line_ and shared by the later calls. The methods that use line_ call Evaluate first, because
 * the pointer is null until it succeeds. The presented values carry the same Line, so a copy that
 * asks a value for a destination pours through it. Under rollback such a copy gets a destination
 * that drops everything.
 */
#include "kinds/release.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "fs/paths.h"
#include "kinds/ensurable.h"
#include "kinds/props.h"
#include "morvel/utils/log.h"
#include "place/line_changes.h"
#include "place/place.h"
#include "pour/group_release.h"
#include "pour/release_dest.h"
#include "release/release_line.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;
using driverbottom::Value;

// Where a copy pours under --rollback: nothing is read and nothing is written.
class nothingDest : public corebottom::PlanningDest {
 public:
  void PourInto(const std::string&, corebottom::Reader*) override {}
  // Answers itself, so a copy that descends into subdirectories stays on a destination that writes
  // nothing.
  corebottom::RelativeResult Relative(const std::string&) override { return {this, driverbottom::Error()}; }
  corebottom::Change DescribeChange(const corebottom::PlanQuestion&) override { return {}; }
};

// What a Release line presents: the line (mode 2: files.copy pours into it) and, found, the
// release current on each machine.
class releaseValue : public corebottom::DestHolder,
                     public corebottom::PlanDestHolder,
                     public ChangingValue,
                     public driverbottom::Describable,
                     public driverbottom::Stringer {
 public:
  releaseValue(const Location* loc, release::Line* line, bool rollback, std::vector<std::string> found = {})
      : loc_(loc), line_(line), rollback_(rollback), found_(std::move(found)) {}

  corebottom::FileDest* ObtainDest() override {
    // Rollback is tested first, with or without a group: such a run switches releases and must not
    // begin a new one. ObtainPlanDest makes the same choice in the same order, so that the plan
    // matches the run.
    if (rollback_) return driverbottom::New<nothingDest>();
    if (line_->Where()->Group() != nullptr) return BeginGroupReleaseCopy(line_);
    return BeginReleaseCopy(line_);
  }
  corebottom::PlanningDest* ObtainPlanDest(const corebottom::PlanQuestion&) override {
    if (rollback_) return driverbottom::New<nothingDest>();
    if (line_->Where()->Group() != nullptr) return PlanGroupReleaseCopy(line_);
    return PlanReleaseCopy(line_);
  }
  Place* ChangePlace() override { return line_->Where(); }
  LineChanges* Changes() override { return line_->Changes(); }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override {
    remote::Group* group = line_->Where()->Group();
    // For root /srv/web the brackets hold web:/srv/web on a group named web, and /srv/web without
    // a group.
    return line_->Where()->ValueName("Release") + "[" + (group != nullptr ? group->Name() + ":" : "") + line_->Root() +
           "]";
  }
  // Found: the current release (ROOT/releases/ID here; "GROUP ADDRESS: releases/ID, ..." on a
  // group); else the link ROOT/current.
  std::string String() const override {
    // DetermineDesiredState passes no found list, so its value names the link, whose path stays
    // the same whichever release is live.
    if (found_.empty()) return line_->Root() + "/" + release::kCurrentLink;
    if (line_->Where()->Group() == nullptr) return line_->Root() + "/" + found_[0];
    std::string text;
    for (const std::string& f : found_) text += (text.empty() ? "" : ", ") + f;
    return text;
  }
  void DumpTo(IndentWriter& w) override {
    w.Intro(line_->Where()->ValueName("Release"));
    w.AttrsWhere(this);
    line_->Where()->DescribeIn(w);
    w.TextAttr("root", line_->Root());
    w.TextAttr("keep", std::to_string(line_->Keep()));
    for (const std::string& f : found_) w.TextAttr("current", f);
    w.EndAttrs();
  }

 private:
  const Location* loc_;
  release::Line* line_;
  bool rollback_;
  std::vector<std::string> found_;  // "releases/ID", or "MACHINE: releases/ID" on a group
};

class releaseEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  struct exprs {
    driverbottom::Expr* root = nullptr;
    driverbottom::Expr* keep = nullptr;
    driverbottom::Expr* check = nullptr;
    driverbottom::Expr* checkTimeout = nullptr;
    driverbottom::Expr* host = nullptr;
  };
  releaseEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                   exprs e, std::string teardown)
      : LocalEnsurable("Release", tools, loc, id, std::move(name), std::move(teardown)), e_(e) {}

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    bool refused = false;
    // Examine hands a reason for refusing to the callback. The refused flag carries that out of
    // the lambda, so that an error isn't also presented as not found.
    const auto& held = line_->Examine([&](const std::string& reason) {
      tools_->Storage()->Errorf(loc_, "Release %s: %s", {name_, reason});
      refused = true;
    });
    if (refused) return;
    std::vector<std::string> found;
    for (size_t i = 0; i < held.size(); i++) {
      // held runs parallel to the machines of the place, so i also indexes At(i). Entries with no
      // result or no current release are skipped: if two of three machines have one, two are
      // presented, and NotFound is answered only when none has.
      if (!held[i] || !held[i]->current) continue;
      const std::string where = line_->Where()->Group() != nullptr ? line_->Where()->At(i).Name() + ": " : "";
      found.push_back(where + release::CurrentTarget(*held[i]->current));
    }
    if (found.empty()) return presenter->NotFound();
    presenter->Present(driverbottom::New<releaseValue>(loc_, line_, Rollback(), found));
  }

  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    presenter->Present(driverbottom::New<releaseValue>(loc_, line_, Rollback()));
  }

  // What each machine holds is examined again: an earlier line may have changed it.
  void UpdateReality() override {
    // This relies on NoUsablePath not returning, since line_ is null after a failed Evaluate and
    // is used right below. DescribeChange and TearDown rely on the same.
    if (!Evaluate()) NoUsablePath();
    if (!Rollback()) return line_->Prepare();
    // Examine must come before RollBack, which takes no arguments and works from what the Line
    // holds.
    line_->Examine({});
    line_->RollBack();
  }

  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    if (!Evaluate()) NoUsablePath();
    Place* place = line_->Where();
    if (question.TearDown) {
      if (teardown_ == "preserve") return {};
      auto trees = place->Examine<Tree>([&](Machine& m) { return m.ExamineTree(line_->Root()); });
      std::vector<std::optional<corebottom::Change>> changes(trees.size());
      for (size_t i = 0; i < trees.size(); i++) {
        if (!trees[i]) continue;
        // The Change is put in its slot before the Missing test. A machine without the tree thus
        // gets an empty Change, nothing to do, while a machine that gave no result keeps a slot
        // without a value.
        corebottom::Change& c = changes[i].emplace();
        if (trees[i]->kind == Tree::Kind::Missing) continue;
        c.Action = corebottom::PlanAction::REMOVE;
        c.Fields.push_back({"root", line_->Root(), std::nullopt});
        corebottom::PlanList entries{"entries to remove", {}, 0};
        for (const std::string& e : trees[i]->entries) entries.Add(e, question.ListLimit);
        // A root without entries gets no list, but its own removal is still planned.
        if (entries.Total > 0) c.Lists.push_back(entries);
      }
      return place->PlanEntry(changes);
    }
    // HeldNow is read only after this fresh Examine. A machine with nothing held keeps a slot
    // without a value; the others are planned by index.
    line_->Examine({});
    std::vector<std::optional<corebottom::Change>> changes(place->Count());
    for (size_t i = 0; i < place->Count(); i++)
      if (line_->HeldNow()[i]) changes[i] = line_->PlanPrepare(i, Rollback(), question);
    return place->PlanEntry(changes);
  }

  void TearDown() override {
    if (!Evaluate()) NoUsablePath();
    // The same test as in DescribeChange, so plan and teardown agree. Past it the whole root goes,
    // with the releases in it.
    if (teardown_ == "preserve") return;
    line_->Where()->Act([&](Machine& m) { return m.RemoveTree(line_->Root(), TreeRemoval::Delete); });
  }

 private:
  bool Rollback() const { return tools_->Options->Rollback; }

  // Evaluates the properties once; reports what is wrong, once.
  bool Evaluate() {
    // There are three states: refused_ set means an earlier attempt failed and its error was
    // reported, line_ set means the settings are ready, and neither means this is the first call.
    // Repeated calls therefore neither repeat an error nor make a second Line, which would split
    // the state that the values and this object share.
    if (refused_) return false;
    if (line_ != nullptr) return true;
    refused_ = !EvaluateNow();
    return !refused_;
  }

  bool EvaluateNow() {
    if (e_.root == nullptr) return false;  // reported when the line was resolved
    std::string text;
    if (!EvalText(tools_, e_.root, "the root of Release " + name_, text)) return false;
    // A NUL byte would end the path early in system calls, so such a text is treated like a
    // relative path: root stays empty and the error below reports it.
    const std::string root = text.find('\0') == std::string::npos ? CleanAbsolute(text) : "";
    if (root.empty()) {
      tools_->Storage()->Errorf(e_.root->Loc(), "the root of Release %s must be an absolute path: %s", {name_, text});
      return false;
    }
    // Compared after CleanAbsolute, so on the cleaned path. A delete teardown removes the whole
    // root, which for / would be the entire file system.
    if (root == "/") {
      tools_->Storage()->Errorf(e_.root->Loc(), "Release %s refuses to manage /", {name_});
      return false;
    }
    // These defaults hold when the line omits the properties, as EvalWhole leaves its out argument
    // untouched for a null expression. The upper limit for the timeout, 86400 seconds, is one day.
    int keep = 5, seconds = 10;
    if (!EvalWhole(e_.keep, "keep", 1, 1000000, keep) || !EvalWhole(e_.checkTimeout, "checkTimeout", 1, 86400, seconds))
      return false;
    std::vector<std::string> check;
    if (e_.check != nullptr && !EvalArgv(e_.check, check)) return false;
    Place* place = EvalPlace(tools_, e_.host, "Release " + name_);
    if (place == nullptr) return false;
    // Assigned last, once each property was accepted, so a non-null line_ means that evaluation
    // succeeded as a whole.
    line_ = new release::Line(name_, root, keep, check, seconds, place);  // lives as long as the run
    return true;
  }

  // A whole number from low to high, as a number or its text.
  bool EvalWhole(driverbottom::Expr* expr, const char* property, long low, long high, int& out) {
    if (expr == nullptr) return true;
    Value v = tools_->Storage()->Eval(expr);
    auto* stringer = v.As<driverbottom::Stringer>();
    std::string text = v.IsText() ? v.Text() : stringer != nullptr ? stringer->String() : utils::ValueText(v);
    char* end = nullptr;
    // strtol leaves end at the first character it can't use: "12" ends at the terminator, while
    // "12s" ends at the s and is refused. For an empty text end stays null, so that case is tested
    // before end is read. An overflowing number comes back as LONG_MAX or LONG_MIN, which lies
    // outside low to high.
    long n = text.empty() ? 0 : std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || n < low || n > high) {
      tools_->Storage()->Errorf(expr->Loc(), "the %s of Release %s must be a whole number from %d to %d: %s",
                                {property, name_, static_cast<int64_t>(low), static_cast<int64_t>(high), text});
      return false;
    }
    // The value fits an int, since the callers allow at most 1000000.
    out = static_cast<int>(n);
    return true;
  }

  // An argument vector: a list of texts, the first (the program) not empty.
  bool EvalArgv(driverbottom::Expr* expr, std::vector<std::string>& out) {
    Value v = tools_->Storage()->Eval(expr);
    bool ok = v.IsList() && !v.List().empty();
    for (const Value& item : ok ? v.List() : std::vector<Value>{}) {
      auto* stringer = item.As<driverbottom::Stringer>();
      // Once an item fails, ok stays false: nothing more is added and a null stringer isn't
      // dereferenced. out may then hold the earlier items, which the caller drops.
      if (!item.IsText() && stringer == nullptr) ok = false;
      if (ok) out.push_back(item.IsText() ? item.Text() : stringer->String());
    }
    // Only the program must be non-empty; a later argument may be empty, so ["grep", ""] passes.
    if (!ok || out.empty() || out[0].empty()) {
      tools_->Storage()->Errorf(expr->Loc(),
                                "the check of Release %s must be a list of texts, the program first, such as "
                                "[\"curl\", \"-fsS\", \"http://localhost/\"]: %s",
                                {name_, utils::ValueText(v)});
      return false;
    }
    return true;
  }

  exprs e_;
  // Null until Evaluate succeeds; the presented values keep the same pointer.
  release::Line* line_ = nullptr;
  bool refused_ = false;
};

corebottom::Properties Without(const corebottom::Properties& all, driverbottom::Expr*& host) {
  // The caller's list is const, so host is taken from a copy. If it stayed in,
  // CheckKnownProperties would report it, as the known names passed there leave it out.
  corebottom::Properties properties = all;
  host = TakeHostProperty(properties);
  return properties;
}

class releaseKind : public corebottom::Blank {
 public:
  // Defined after releaseFinder, which it creates and which must be complete by then.
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                             const std::string& name, const corebottom::Properties& properties) override;
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& all,
                              corebottom::TearDown* teardown) override {
    releaseEnsurable::exprs e;
    corebottom::Properties properties = Without(all, e.host);
    // The answer is not needed: an unknown name is already reported, and going on lets the checks
    // below report their problems too.
    CheckKnownProperties(tools, "Release", properties, {"root", "keep", "check", "checkTimeout"});
    e.root = FindProperty(properties, "root");
    e.keep = FindProperty(properties, "keep");
    e.check = FindProperty(properties, "check");
    e.checkTimeout = FindProperty(properties, "checkTimeout");
    if (e.root == nullptr) tools->Reporter()->ReportAtf(loc, "Release %s needs a root property", {name});
    // Without @teardown the mode is preserve, so removing the root has to be asked for.
    std::string mode = teardown != nullptr ? teardown->Mode() : "preserve";
    if (mode != "preserve" && mode != "delete")
      tools->Reporter()->ReportAtf(loc, "Release %s: unknown teardown mode %s (use preserve or delete)", {name, mode});
    return driverbottom::New<releaseEnsurable>(tools, loc, id, name, e, mode);
  }
  std::string ShortDescription() override { return "Release"; }
};

// find Release: which release is current, without ever changing anything.
class releaseFinder : public corebottom::FindCoin {
 public:
  explicit releaseFinder(releaseEnsurable* release) : release_(release) {}
  corebottom::CoinId* CoinId() override { return release_->CoinId(); }
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    // Uses the same examination as an ensure line; the wrapper forwards neither update nor
    // teardown.
    release_->DetermineInitialState(presenter);
  }
  const Location* Loc() override { return release_->Loc(); }
  std::string ShortDescription() override { return release_->ShortDescription(); }
  void DumpTo(IndentWriter& w) override { release_->DumpTo(w); }

 private:
  releaseEnsurable* release_;
};

corebottom::FindCoin* releaseKind::Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                                        const std::string& name, const corebottom::Properties& all) {
  releaseEnsurable::exprs e;
  corebottom::Properties properties = Without(all, e.host);
  // A find line accepts only root and host. The other expressions stay null, so Evaluate falls
  // back to its defaults and an empty check.
  CheckKnownProperties(tools, "Release", properties, {"root"});
  e.root = FindProperty(properties, "root");
  if (e.root == nullptr) tools->Reporter()->ReportAtf(loc, "Release %s needs a root property", {name});
  return driverbottom::New<releaseFinder>(driverbottom::New<releaseEnsurable>(tools, loc, id, name, e, "preserve"));
}

}  // namespace

corebottom::Blank* NewReleaseKind() { return driverbottom::New<releaseKind>(); }

}  // namespace local
