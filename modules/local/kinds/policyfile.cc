/*
 * Keeps a JSON file of policy documents on each machine of a place. The kind checks a line's
 * properties and mints an ensurable; the ensurable evaluates them in each mode and presents a
 * value, whose attachments come back to the ensurable. Attached documents gather in one list for
 * real writes and another for plans, and each attachment rewrites the file from its whole list.
 * Plans are kept by machine and carried from call to call, so DescribeChange and PlanAttach must
 * be called in the order in which the real calls would come.
 */
#include "kinds/policyfile.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

#include "fs/paths.h"
#include "kinds/ensurable.h"
#include "kinds/owners.h"
#include "kinds/plan_local.h"
#include "kinds/props.h"
#include "morvel/utils/format.h"
#include "place/line_changes.h"
#include "place/place.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;
using driverbottom::Value;
using nlohmann::ordered_json;

// Converts recursively, so lists and maps may nest. The ordered type writes a map's keys in the
// order in which they are walked here, and an absent value becomes null.
ordered_json ToJson(const Value& v) {
  switch (v.kind()) {
    case Value::Kind::Absent:
      return nullptr;
    case Value::Kind::Number:
      return v.Number();
    case Value::Kind::Integer:
      return v.Integer();
    case Value::Kind::Text:
      return v.Text();
    case Value::Kind::List: {
      ordered_json list = ordered_json::array();
      for (const Value& m : v.List()) list.push_back(ToJson(m));
      return list;
    }
    case Value::Kind::Map: {
      ordered_json map = ordered_json::object();
      for (const auto& [key, m] : v.Map()) map[key] = ToJson(m);
      return map;
    }
    case Value::Kind::Object:
      return utils::ValueText(v);
  }
  return nullptr;
}

ordered_json ToJson(corebottom::PolicyDocument* document) {
  ordered_json statements = ordered_json::array();
  for (corebottom::PolicyEffect* item : document->Items()) {
    ordered_json s = ordered_json::object();
    s["Effect"] = item->Effect();
    s["Action"] = item->Actions();
    s["Resource"] = item->Resources();
    // Written even without principals, as an empty list, so that every statement has the key.
    ordered_json principals = ordered_json::array();
    for (corebottom::PolicyPrincipal* p : item->Principals())
      principals.push_back(ordered_json{{"Type", p->Key()}, {"Id", p->Value()}});
    s["Principal"] = principals;
    for (const auto& [key, values] : item->More()) {
      // An extra key holds a list even for a single value: one text "a" is written as ["a"].
      ordered_json list = ordered_json::array();
      for (const Value& v : values) list.push_back(ToJson(v));
      s[key] = list;
    }
    statements.push_back(s);
  }
  // The doubled braces make an object with one key, not an array.
  return ordered_json{{"Statement", statements}};
}

// Declared ahead because the value and the ensurable use each other; the value's forwarding
// methods can only be defined after the ensurable's class is complete.
class policyFileEnsurable;

// What a PolicyFile line presents: an attacher writing into the file.
class policyFileValue : public corebottom::PolicyAttacher,
                        public corebottom::PlanAttacher,
                        public ChangingValue,
                        public driverbottom::Describable,
                        public driverbottom::Stringer {
 public:
  policyFileValue(policyFileEnsurable* file, const Location* loc, std::string path)
      : file_(file), loc_(loc), path_(std::move(path)) {}
  void Attach(corebottom::PolicyDocument* document) override;
  corebottom::Change PlanAttach(corebottom::PolicyDocument* document,
                                const corebottom::PlanQuestion& question) override;
  Place* ChangePlace() override;
  LineChanges* Changes() override;
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "PolicyFile[" + path_ + "]"; }
  std::string String() const override { return path_; }
  void DumpTo(IndentWriter& w) override {
    w.Intro("PolicyFile");
    w.AttrsWhere(this);
    w.TextAttr("path", path_);
    w.EndAttrs();
  }

 private:
  // The line's ensurable, where the documents gather: values presented in different modes all add
  // to the same file.
  policyFileEnsurable* file_;
  const Location* loc_;
  std::string path_;
};

// One PolicyFile line through its modes. Every mode evaluates the line first, since path_, place_
// and names_ are set only there.
class policyFileEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  policyFileEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                      driverbottom::Expr* path, driverbottom::Expr* dir, driverbottom::Expr* file, std::string teardown,
                      driverbottom::Expr* host, driverbottom::Expr* owner = nullptr, driverbottom::Expr* group = nullptr)
      : LocalEnsurable("PolicyFile", tools, loc, id, std::move(name), std::move(teardown)),
        pathExpr_(path),
        dirExpr_(dir),
        fileExpr_(file),
        hostExpr_(host),
        changes_(driverbottom::New<LineChanges>("PolicyFile " + name_)),
        ownerExpr_(owner),
        groupExpr_(group) {}

  Place* ChangePlace() { return place_; }
  LineChanges* Changes() { return changes_; }

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    // A directory where the file could not be written refuses the line now.
    const std::string dir = std::filesystem::path(path_).parent_path().string();
    struct presence {
      std::string refusal;
      bool exists = false;
      std::string error;
    };
    bool refused = false;
    auto found = place_->Examine<presence>(
        [&](Machine& m) {
          // The answers are read in the order asked: entries[0] is the directory, entries[1] the
          // file. An error on the directory is reported in preference to one on the file.
          std::vector<Entry> entries = m.ExamineEach({dir, path_});
          presence p{m.WriteRefusal(path_, entries[0]), entries[1].kind != Entry::Kind::Missing,
                     entries[0].error.empty() ? entries[1].error : entries[0].error};
          // An unknown owner fails the machine now, before anything changes there.
          if (p.error.empty() && names_.Any()) p.error = owners_.Ask(m, names_).error;
          return p;
        },
        [&](const presence& p) { return p.refusal; },
        [&](const std::string& reason) {
          tools_->Storage()->Errorf(loc_, "PolicyFile %s: %s", {name_, reason});
          refused = true;
        });
    // After a refusal the presenter is told nothing, neither found nor missing.
    if (refused) return;
    // The file counts as found when at least one machine has it; a machine without an answer
    // counts as not having it. With the file on one of three machines the value is presented, and
    // NotFound is left for none at all.
    if (std::none_of(found.begin(), found.end(),
                     [](const std::optional<presence>& p) { return p && p->exists; })) {
      presenter->NotFound();
      return;
    }
    presenter->Present(driverbottom::New<policyFileValue>(this, loc_, path_));
  }

  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    presenter->Present(driverbottom::New<policyFileValue>(this, loc_, path_));
  }

  // The documents arrive through attachments, which may come before or after this line; here
  // the file is only created where it does not exist yet.
  void UpdateReality() override {
    if (!Evaluate()) NoUsablePath();
    // The content is made from documents_, so it is an empty policy list when nothing has been
    // attached. On a machine that already has the file only the line's owner and group are still
    // applied.
    Write("local: created %s (no policy documents attached yet)", corebottom::PathChange::CREATED, true);
  }

  void TearDown() override {
    if (!Evaluate()) NoUsablePath();
    if (teardown_ != "delete") return;
    place_->Act([&](Machine& m) { return m.RemoveFile(path_); }, changes_);
  }

  void Attach(corebottom::PolicyDocument* document) {
    // The pointer is kept and the document read again at each later write, so it must stay valid.
    // Attaching A and then B writes a file with A, then one with A and B.
    documents_.push_back(document);
    Write("local: wrote %s (%d attached policy documents)", corebottom::PathChange::WRITTEN);
  }

  // What UpdateReality, TearDown and each Attach would write on each machine, in the order the
  // last phase makes them (plan_policyfile.cc).
  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    if (!Evaluate()) NoUsablePath();
    // Empty unless an attachment was planned first. In that case each plan that took it already
    // holds a content, and Ensure leaves it as it is.
    const std::string empty = contentOf(plannedDocuments_);
    return Plan([&](PolicyFilePlan& plan) {
      corebottom::Change change = plan.Ensure(path_, teardown_, empty, question);
      // The callback is given only the plan, so its machine is found by comparing addresses with
      // plans_. This relies on plans_ not growing while Plan walks it.
      for (size_t i = 0; i < plans_.size() && !question.TearDown && names_.Any(); i++)
        if (plans_[i] && &*plans_[i] == &plan) PlanOwners(i, change);
      return change;
    });
  }
  corebottom::Change PlanAttach(corebottom::PolicyDocument* document, const corebottom::PlanQuestion& question) {
    if (!Evaluate()) NoUsablePath();
    // Added once, before the walk over the machines. The list is apart from documents_, so a
    // planned document never ends up in a real write.
    plannedDocuments_.push_back(document);
    const std::string content = contentOf(plannedDocuments_);
    return Plan([&](PolicyFilePlan& plan) { return plan.Attach(path_, content, question); });
  }

 private:
  // The owner fields of the line's planned update on machine i (or that it would stop), from the
  // file as the plan found it.
  void PlanOwners(size_t i, corebottom::Change& change) {
    if (i >= found_.size()) return;
    const Owners* owners = owners_.Of(place_->At(i));
    // Without an answer from the machine its numbers for the owner and group are unknown, and no
    // owner fields are planned.
    if (owners == nullptr) return;
    const Attributes attrs = AttributesOn(owners, names_, std::nullopt);
    if (std::string refused = OwnerRefusal(path_, found_[i], *owners, attrs); !refused.empty()) {
      change.Action = corebottom::PlanAction::CHANGE;
      change.Lists.push_back({"the update would stop with", {refused}, 1});
      return;
    }
    // The count before tells whether an owner field was added. Only an UNCHANGED entry is raised
    // to CHANGE: a CREATE from Ensure stays a CREATE.
    const size_t had = change.Fields.size();
    PlanOwnerFields(found_[i], attrs, change);
    if (change.Fields.size() > had && change.Action == corebottom::PlanAction::UNCHANGED)
      change.Action = corebottom::PlanAction::CHANGE;
  }

  // Writes every document attached so far; what (formatted with the path and the count of
  // documents) says it when the file changed. onlyWhereMissing leaves a file already there alone.
  void Write(std::string_view what, corebottom::PathChange kind, bool onlyWhereMissing = false) {
    if (!Evaluate()) NoUsablePath();
    std::string change = utils::Sprintf(what, {path_, documents_.size()});
    // Seven is the length of "local: ", so "local: wrote /etc/p.json (2 attached policy
    // documents)" becomes "wrote /etc/p.json (2 attached policy documents)".
    if (change.rfind("local: ", 0) == 0) change.erase(0, 7);  // the place says it before the machine
    const std::string content = contentOf(documents_);
    place_->Act([&](Machine& m) {
      // Asked before the write, so that a machine which cannot give the owner fails with its file
      // untouched. It also makes sure that owners_.Of has an answer to return below.
      if (std::string refused = owners_.Refusal(m, names_); !refused.empty()) return Done{{}, refused};
      Done done = m.WriteFile(path_, content, onlyWhereMissing, change, kind);
      if (!done.error.empty() || !names_.Any()) return done;
      // The owner can only be set once the file exists, hence after the write. The nullopt asks
      // for no change of the permission bits.
      Done owned = m.SetAttributes(path_, AttributesOn(owners_.Of(m), names_, std::nullopt));
      done.lines.insert(done.lines.end(), owned.lines.begin(), owned.lines.end());
      // done.error is empty at this point, so taking the second step's error hides nothing.
      done.error = owned.error;
      return done;
    }, changes_);
  }

  // One plan entry of every machine's change, planned: each machine's file read on first use.
  corebottom::Change Plan(const std::function<corebottom::Change(PolicyFilePlan&)>& plan) {
    // The machines are read once per line. A second read would bring back the files as they are
    // now and lose what the earlier planned calls did to them.
    if (!read_) {
      read_ = true;
      found_.assign(place_->Count(), Entry{});
      auto contents = place_->Examine<Content>([&](Machine& m) {
        Content c = m.ReadSmallFile(path_);
        if (c.error.empty() && names_.Any()) {
          // found_ has its full size before the machines are asked, so each one fills just its own
          // slot.
          found_[place_->IndexOf(m)] = m.Examine(path_);
          c.error = owners_.Ask(m, names_).error;
        }
        return c;
      });
      for (size_t i = 0; i < contents.size(); i++) {
        if (!contents[i]) {
          // An empty slot keeps plans_ in step with the machines: index i must mean the same
          // machine here, in found_ and in place_->At(i).
          plans_.emplace_back();
          continue;
        }
        // A file that is present but empty is kept as an empty text, not as nothing; otherwise
        // Ensure would plan to create a file that exists.
        plans_.emplace_back(PolicyFilePlan(contents[i]->present ? std::optional<std::string>(contents[i]->content)
                                                                : std::nullopt,
                                           place_->At(i).LedgerKey(path_)));
      }
    }
    std::vector<std::optional<corebottom::Change>> changes(plans_.size());
    for (size_t i = 0; i < plans_.size(); i++)
      if (plans_[i] && !place_->Failed(i)) changes[i] = plan(*plans_[i]);
    return place_->PlanEntry(changes, changes_);
  }

  // What the file holds with these documents attached.
  static std::string contentOf(const std::vector<corebottom::PolicyDocument*>& documents) {
    ordered_json policies = ordered_json::array();
    for (corebottom::PolicyDocument* d : documents) policies.push_back(ToJson(d));
    // Plans and real writes both take their text from here, so a plan's comparison of whole texts
    // matches what a write would put there. Any change of indent, key order or the final newline
    // makes existing files count as changed.
    return ordered_json{{"Policies", policies}}.dump(2) + "\n";
  }

  // The file is named by path, or by dir and file; what is wrong is reported once, in the first
  // mode that evaluates it.
  bool Evaluate() {
    // Only a refusal is remembered. After a success the next mode evaluates the expressions again
    // and sets the path, place and names anew.
    if (refused_) return false;
    refused_ = !EvaluateNow();
    return !refused_;
  }

  bool EvaluateNow() {
    std::string path;
    if (pathExpr_ != nullptr) {
      if (!EvalText(tools_, pathExpr_, "the path of PolicyFile " + name_, path)) return false;
      // System calls end a path at a NUL, so the file reached would be another than the one
      // written in the script.
      if (path.find('\0') != std::string::npos) {
        tools_->Storage()->Errorf(pathExpr_->Loc(), "the path of PolicyFile %s must not contain a NUL byte", {name_});
        return false;
      }
    } else if (dirExpr_ != nullptr && fileExpr_ != nullptr) {
      std::string dir, file;
      if (!EvalText(tools_, dirExpr_, "the dir of PolicyFile " + name_, dir) ||
          !EvalText(tools_, fileExpr_, "the file of PolicyFile " + name_, file))
        return false;
      if (dir.find('\0') != std::string::npos) {
        tools_->Storage()->Errorf(dirExpr_->Loc(), "the dir of PolicyFile %s must not contain a NUL byte", {name_});
        return false;
      }
      // An empty or relative dir names no place: joined with the file it would name one that
      // the script never meant (dir "" and file "f" make "/f").
      if (dir.empty() || dir[0] != '/') {
        tools_->Storage()->Errorf(dirExpr_->Loc(), "the dir of PolicyFile %s must be an absolute path: %s",
                                  {name_, dir});
        return false;
      }
      if (driverbottom::Error bad = CheckEntryName(file)) {
        tools_->Storage()->Errorf(fileExpr_->Loc(), "%v", {bad});
        return false;
      }
      path = dir + "/" + file;
    } else {
      return false;  // reported when the line was resolved
    }
    std::string clean = CleanAbsolute(path);
    // The root is a directory and cannot be the file. The message shows path and not clean, which
    // may be empty here.
    if (clean.empty() || clean == "/") {
      tools_->Storage()->Errorf(loc_, "PolicyFile %s must name a file by its absolute path: %s", {name_, path});
      return false;
    }
    path_ = clean;
    // The place is settled before the owner and group, so place_ may be set although the
    // evaluation then fails on them.
    if ((place_ = EvalPlace(tools_, hostExpr_, "PolicyFile " + name_)) == nullptr) return false;
    return EvalOwnerNames(tools_, ownerExpr_, groupExpr_, "PolicyFile " + name_, names_);
  }

  driverbottom::Expr* pathExpr_;
  driverbottom::Expr* dirExpr_;
  driverbottom::Expr* fileExpr_;
  driverbottom::Expr* hostExpr_;  // "host <- GROUP": every step acts on the group's machines
  LineChanges* changes_;          // what it changed, for a Command's when
  driverbottom::Expr* ownerExpr_;
  driverbottom::Expr* groupExpr_;
  OwnerNames names_;
  // Filled by whichever step asks first: the examine, a plan or a write. Later steps reuse each
  // machine's answer.
  MachineOwners owners_;
  std::vector<Entry> found_;  // by machine, what the plan found at the path (asked with owners)
  Place* place_ = nullptr;
  bool refused_ = false;
  std::string path_;
  // Grows with each real attachment and is never cleared, as each write needs the whole list.
  std::vector<corebottom::PolicyDocument*> documents_;
  std::vector<corebottom::PolicyDocument*> plannedDocuments_;
  bool read_ = false;
  std::vector<std::optional<PolicyFilePlan>> plans_;  // by machine; absent where it failed
};

void policyFileValue::Attach(corebottom::PolicyDocument* document) { file_->Attach(document); }
Place* policyFileValue::ChangePlace() { return file_->ChangePlace(); }
LineChanges* policyFileValue::Changes() { return file_->Changes(); }
corebottom::Change policyFileValue::PlanAttach(corebottom::PolicyDocument* document,
                                               const corebottom::PlanQuestion& question) {
  return file_->PlanAttach(document, question);
}

class policyFileKind : public corebottom::Blank {
 public:
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId*,
                             const std::string& name, const corebottom::Properties&) override {
    tools->Reporter()->ReportAtf(loc, "PolicyFile %s: use ensure, not find", {name});
    return nullptr;
  }
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& all,
                              corebottom::TearDown* teardown) override {
    // Copied so that the host property can be taken out before the check below, whose list of
    // known names does not include it.
    corebottom::Properties properties = all;
    driverbottom::Expr* host = TakeHostProperty(properties);
    CheckKnownProperties(tools, "PolicyFile", properties, {"path", "dir", "file", "owner", "group"});
    driverbottom::Expr* path = FindProperty(properties, "path");
    driverbottom::Expr* dir = FindProperty(properties, "dir");
    driverbottom::Expr* file = FindProperty(properties, "file");
    // Exactly one way of naming the file is accepted: path with dir is reported, and so is dir
    // without file. The line is minted all the same, and with no usable pair EvaluateNow refuses
    // it without a second report.
    bool byPath = path != nullptr && dir == nullptr && file == nullptr;
    bool byDirAndFile = path == nullptr && dir != nullptr && file != nullptr;
    if (!byPath && !byDirAndFile)
      tools->Reporter()->ReportAtf(loc, "PolicyFile %s needs either a path property or dir and file properties",
                                   {name});
    // A line without a teardown clause keeps its file.
    std::string mode = teardown != nullptr ? teardown->Mode() : "preserve";
    if (mode != "preserve" && mode != "delete")
      tools->Reporter()->ReportAtf(loc, "PolicyFile %s: unknown teardown mode %s (use preserve or delete)",
                                   {name, mode});
    return driverbottom::New<policyFileEnsurable>(tools, loc, id, name, path, dir, file, mode, host,
                                                  FindProperty(properties, "owner"), FindProperty(properties, "group"));
  }
  std::string ShortDescription() override { return "PolicyFile"; }
};

}  // namespace

corebottom::Blank* NewPolicyFileKind() { return driverbottom::New<policyFileKind>(); }

}  // namespace local
