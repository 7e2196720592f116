#include "kinds/directory.h"

#include <cstdlib>
#include <optional>
#include <vector>

#include "fs/error_text.h"
#include "fs/file_writer.h"
#include "fs/paths.h"
#include "kinds/ensurable.h"
#include "kinds/owners.h"
#include "kinds/plan_local.h"
#include "kinds/props.h"
#include "place/line_changes.h"
#include "place/place.h"
#include "pour/destination.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;

// What a Directory line presents: the directory as it is (mode 1: what each machine has, in
// its order; no machine's answer stands for another's) or as it should be (mode 2). A copy
// pours into it: on this machine by the walk's own destination, on a group by a staged pour
// sent to each machine.
struct machineDirectory {
  std::string machine;           // "GROUP ADDRESS"; empty: this machine
  std::optional<unsigned> mode;  // the bits, or nothing: the directory is missing there
};

class directoryValue : public corebottom::DestHolder,
                       public corebottom::PlanDestHolder,
                       public ChangingValue,
                       public driverbottom::Describable,
                       public driverbottom::Stringer {
 public:
  directoryValue(const Location* loc, Place* place, LineChanges* changes, std::string path, bool hasMode,
                 unsigned mode, FileModePolicy fileMode = {}, std::vector<machineDirectory> found = {},
                 const PourRules* rules = nullptr)
      : loc_(loc),
        place_(place),
        changes_(changes),
        path_(std::move(path)),
        hasMode_(hasMode),
        mode_(mode),
        fileMode_(fileMode),
        found_(std::move(found)),
        rules_(rules) {}
  // A copy that writes a file on a machine is a change of the line there (a Command's when).
  corebottom::FileDest* ObtainDest() override { return place_->BeginCopyInto(path_, fileMode_, changes_, rules_); }
  corebottom::PlanningDest* ObtainPlanDest(const corebottom::PlanQuestion& question) override {
    return place_->PlanCopyInto(this, path_, fileMode_, changes_, rules_, question);
  }
  Place* ChangePlace() override { return place_; }
  LineChanges* Changes() override { return changes_; }
  // The planning destination of a copy here (see PlanCopyIntoHolder).
  corebottom::FileDest* PlanDest(CopyPlan* plan) { return PlanCopyInto(path_, plan, fileMode_, rules_); }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return place_->ValueName("Directory") + "[" + place_->Where(path_) + "]"; }
  std::string String() const override { return path_; }
  void DumpTo(IndentWriter& w) override {
    w.Intro(place_->ValueName("Directory"));
    w.AttrsWhere(this);
    place_->DescribeIn(w);
    w.TextAttr("path", path_);
    if (hasMode_) w.TextAttr("mode", Octal(mode_));
    for (const machineDirectory& m : found_) {
      if (m.machine.empty()) {
        if (m.mode) w.TextAttr("mode", Octal(*m.mode));
      } else {
        w.TextAttr("on " + m.machine, m.mode ? "mode " + Octal(*m.mode) : "missing");
      }
    }
    if (fileMode_.fixed) w.TextAttr("fileMode", Octal(fileMode_.mode));
    if (rules_ != nullptr && rules_->prune) w.TextAttr("prune", "true");
    if (rules_ != nullptr)
      for (const std::string& pattern : rules_->exclude.Texts()) w.TextAttr("exclude", pattern);
    w.EndAttrs();
  }

 private:
  const Location* loc_;
  Place* place_;
  LineChanges* changes_;  // the line's (null: a find, which changes nothing)
  std::string path_;
  bool hasMode_;
  unsigned mode_;
  FileModePolicy fileMode_;
  std::vector<machineDirectory> found_;
  const PourRules* rules_;  // what a copy into it excludes and prunes; null: neither
};

class directoryEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  directoryEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                     driverbottom::Expr* path, driverbottom::Expr* mode, driverbottom::Expr* fileMode,
                     std::string teardown, driverbottom::Expr* host = nullptr, bool changes = true,
                     driverbottom::Expr* prune = nullptr, driverbottom::Expr* exclude = nullptr,
                     const Location* excludeAt = nullptr, const corebottom::Properties* owners = nullptr)
      : LocalEnsurable("Directory", tools, loc, id, std::move(name), std::move(teardown)),
        pathExpr_(path),
        modeExpr_(mode),
        fileModeExpr_(fileMode),
        hostExpr_(host),
        pruneExpr_(prune),
        excludeExpr_(exclude),
        excludeAt_(excludeExpr_ != nullptr && excludeExpr_->Loc() != nullptr && excludeExpr_->Loc()->Line != nullptr
                       ? excludeExpr_->Loc()
                       : excludeAt),
        changes_(changes ? driverbottom::New<LineChanges>("Directory " + name_) : nullptr) {
    if (owners != nullptr) {
      ownerExpr_ = FindProperty(*owners, "owner");
      groupExpr_ = FindProperty(*owners, "group");
      fileOwnerExpr_ = FindProperty(*owners, "fileOwner");
      fileGroupExpr_ = FindProperty(*owners, "fileGroup");
    }
  }

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    examined_.clear();
    if (!Evaluate()) return;
    bool refused = false;
    // The owners of the line and of its files are looked up on each machine now, so that an
    // unknown name fails that machine before anything changes there.
    auto entries = place_->Examine<Entry>(
        [&](Machine& m) {
          Entry e = m.Examine(path_);
          if (e.error.empty()) e.error = LookUpOwners(m);
          return e;
        },
        [&](const Entry& e) {
          return e.kind == Entry::Kind::Missing || e.kind == Entry::Kind::Directory
                     ? std::string()
                     : path_ + " exists and is not a directory";
        },
        [&](const std::string& reason) {
          tools_->Storage()->Errorf(loc_, "Directory %s: %s", {name_, reason});
          refused = true;
        });
    if (refused) return;
    NoteExamined(entries);
    std::vector<machineDirectory> found;
    bool anywhere = false;
    for (size_t i = 0; i < entries.size(); i++) {
      if (!entries[i]) continue;
      const bool here = entries[i]->kind == Entry::Kind::Directory;
      anywhere = anywhere || here;
      found.push_back({place_->At(i).Name(), here ? std::optional<unsigned>(entries[i]->bits) : std::nullopt});
    }
    if (!anywhere) return presenter->NotFound();
    presenter->Present(
        driverbottom::New<directoryValue>(loc_, place_, changes_, path_, false, 0, FileModePolicy{}, found));
  }

  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    presenter->Present(driverbottom::New<directoryValue>(loc_, place_, changes_, path_, hasMode_, mode_, fileMode_,
                                                         std::vector<machineDirectory>{}, rules_));
  }

  // On this machine the directory is locked for the rest of the run once it exists (lock.h).
  // A machine of a group that is still as mode 1 found it is not asked again (AsExamined).
  void UpdateReality() override {
    if (!Evaluate()) NoUsablePath();
    place_->ActOn([&](size_t i, Machine& m) {
      if (std::string unknown = LookUpOwners(m); !unknown.empty()) return Done{{}, unknown};
      Done done = AsExamined(i) ? Done{} : m.MakeDirectory(path_, hasMode_, mode_);
      if (!done.error.empty() || !names_.Any()) return done;
      Done owned = m.SetAttributes(path_, AttributesOn(dirOwners_.Of(m), names_, std::nullopt));
      done.lines.insert(done.lines.end(), owned.lines.begin(), owned.lines.end());
      done.error = owned.error;
      return done;
    }, changes_);
  }

  // What UpdateReality or TearDown would do (plan_directory.cc), from what each machine shows.
  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    if (!Evaluate()) NoUsablePath();
    const DirectoryPlanInput input{path_, hasMode_, mode_, teardown_};
    if (question.TearDown && teardown_ == "preserve") return {};
    std::vector<Entry> now(place_->Count());
    auto examined = place_->Examine<DirectoryExamined>([&](Machine& m) {
      DirectoryExamined e;
      if (question.TearDown) {
        e.tree = m.ExamineTree(path_);
        e.error = e.tree.error;
      } else if (const Entry* found = FoundAsDirectory(place_->IndexOf(m))) {
        // Every level is there, the last one a directory with these bits: what a look would say.
        e.levels.bits = found->bits;
        if (names_.Any()) {
          e.error = LookUpOwners(m);
          now[place_->IndexOf(m)] = *found;
        }
      } else {
        e.levels = m.ExamineLevels(path_);
        e.error = e.levels.error;
        if (e.error.empty() && names_.Any()) {
          e.error = LookUpOwners(m);
          now[place_->IndexOf(m)] = m.Examine(path_);
        }
      }
      return e;
    });
    std::vector<std::optional<corebottom::Change>> changes(examined.size());
    for (size_t i = 0; i < examined.size(); i++) {
      if (!examined[i]) continue;
      changes[i] = PlanDirectory(place_->At(i), input, *examined[i], question);
      if (!question.TearDown && names_.Any()) PlanOwners(place_->At(i), *examined[i], now[i], *changes[i]);
    }
    return place_->PlanEntry(changes, changes_);
  }

  void TearDown() override {
    if (!Evaluate()) NoUsablePath();
    if (teardown_ == "preserve") return;
    const TreeRemoval how = teardown_ == "empty" ? TreeRemoval::Empty : TreeRemoval::Delete;
    place_->Act([&](Machine& m) { return m.RemoveTree(path_, how); }, changes_);
  }

 private:
  // Looks up the owners of the line and of its files on m (once); the unknown name, or empty.
  std::string LookUpOwners(Machine& m) {
    if (std::string refused = dirOwners_.Refusal(m, names_); !refused.empty()) return refused;
    return fileOwners_.Refusal(m, fileNames_);
  }

  // The owner and group fields of a planned update on m, or that it would stop: the directory as
  // it is (now), or made by this user.
  void PlanOwners(Machine& m, const DirectoryExamined& e, const Entry& now, corebottom::Change& change) {
    const Owners* owners = dirOwners_.Of(m);
    if (owners == nullptr || e.levels.blockedLevel > 0) return;
    const Entry before = e.levels.missingLevel > 0 ? Entry{} : now;
    const Attributes attrs = AttributesOn(owners, names_, std::nullopt);
    if (std::string refused = OwnerRefusal(path_, before, *owners, attrs); !refused.empty()) {
      change.Action = corebottom::PlanAction::CHANGE;
      change.Lists.push_back({"the update would stop with", {refused}, 1});
      return;
    }
    const size_t had = change.Fields.size();
    PlanOwnerFields(before, attrs, change);
    if (change.Fields.size() > had && change.Action == corebottom::PlanAction::UNCHANGED)
      change.Action = corebottom::PlanAction::CHANGE;
  }

  // Evaluates path and modes in the current mode; reports what is wrong, once: a path reported
  // in one mode is not reported again in the next.
  bool Evaluate() {
    if (refused_) return false;
    refused_ = !EvaluateNow();
    return !refused_;
  }

  bool EvaluateNow() {
    if (pathExpr_ == nullptr) return false;  // reported when the line was resolved
    std::string path;
    if (!EvalText(tools_, pathExpr_, "the path of Directory " + name_, path)) return false;
    if (path.find('\0') != std::string::npos) {
      tools_->Storage()->Errorf(pathExpr_->Loc(), "the path of Directory %s must not contain a NUL byte", {name_});
      return false;
    }
    std::string clean = CleanAbsolute(path);
    if (clean.empty()) {
      tools_->Storage()->Errorf(pathExpr_->Loc(), "the path of Directory %s must be absolute: %s", {name_, path});
      return false;
    }
    if (clean == "/") {
      tools_->Storage()->Errorf(pathExpr_->Loc(), "Directory %s refuses to manage /", {name_});
      return false;
    }
    path_ = clean;
    hasMode_ = false;
    fileMode_ = {};
    if (modeExpr_ != nullptr) {
      if (!EvalMode(modeExpr_, "mode", "0755", mode_)) return false;
      hasMode_ = true;
    }
    if (fileModeExpr_ != nullptr) {
      unsigned bits = 0;
      if (!EvalMode(fileModeExpr_, "fileMode", "0644", bits)) return false;
      fileMode_.fixed = true;
      fileMode_.mode = static_cast<mode_t>(bits);
    }
    if (!EvalRules()) return false;
    if ((place_ = EvalPlace(tools_, hostExpr_, "Directory " + name_)) == nullptr) return false;
    if (!EvalOwnerNames(tools_, ownerExpr_, groupExpr_, "Directory " + name_, names_)) return false;
    if (!EvalOwnerNames(tools_, fileOwnerExpr_, fileGroupExpr_, "the files of Directory " + name_, fileNames_))
      return false;
    fileMode_.ownerName = fileNames_.owner;
    fileMode_.groupName = fileNames_.group;
    // This machine's pour gives the numbers it knows (a group's machines look the names up).
    if (fileNames_.Any() && place_->Group() == nullptr) {
      const Owners& o = fileOwners_.Ask(place_->At(0), fileNames_);
      fileMode_.uid = o.uid;
      fileMode_.gid = o.gid;
    }
    return true;
  }

  // prune (true or false) and exclude (a list of patterns, or one) into rules_; null when
  // neither is given.
  bool EvalRules() {
    rules_ = nullptr;
    if (pruneExpr_ == nullptr && excludeExpr_ == nullptr) return true;
    auto* rules = driverbottom::New<PourRules>();
    if (pruneExpr_ != nullptr) {
      driverbottom::Value v = tools_->Storage()->Eval(pruneExpr_);
      if (!v.IsNumber() || (v.Number() != 0 && v.Number() != 1)) {
        tools_->Storage()->Errorf(pruneExpr_->Loc(), "the prune of Directory %s must be true or false", {name_});
        return false;
      }
      rules->prune = v.Number() == 1;
    }
    if (excludeExpr_ != nullptr) {
      driverbottom::Value v = tools_->Storage()->Eval(excludeExpr_);
      std::vector<driverbottom::Value> items = v.IsList() ? v.List() : std::vector<driverbottom::Value>{v};
      std::vector<std::string> texts;
      for (const driverbottom::Value& item : items) {
        auto* stringer = item.As<driverbottom::Stringer>();
        if (!item.IsText() && stringer == nullptr) {
          tools_->Storage()->Errorf(excludeAt_, "the exclude patterns of Directory %s must be texts", {name_});
          return false;
        }
        texts.push_back(item.IsText() ? item.Text() : stringer->String());
      }
      if (driverbottom::Error bad = content::Patterns::Compile(texts, &rules->exclude)) {
        tools_->Storage()->Errorf(excludeAt_, "the exclude of Directory %s: %s", {name_, bad.Text()});
        return false;
      }
    }
    rules_ = rules;
    return true;
  }

  // Octal permission bits from the text of expr.
  bool EvalMode(driverbottom::Expr* expr, const char* property, const char* example, unsigned& out) {
    std::string mode;
    if (!EvalText(tools_, expr, utils::Sprintf("the %s of Directory %s", {property, name_}), mode)) return false;
    char* end = nullptr;
    unsigned long bits = mode.empty() ? 010000 : std::strtoul(mode.c_str(), &end, 8);
    if (mode.empty() || end != mode.c_str() + mode.size() || bits > 07777) {
      tools_->Storage()->Errorf(expr->Loc(), "the %s of Directory %s must be octal digits such as %s: %s",
                                {property, name_, example, mode});
      return false;
    }
    out = static_cast<unsigned>(bits);
    return true;
  }

  // What mode 1 found, kept for the update and the plan: on a group, a machine whose examine
  // found the directory (a directory itself, not a link) and that no step of this run has changed
  // since (Place::Untouched) is where making the directory would find every level, and the bits
  // and owners as examined. With the wanted bits, the update changes nothing there and spends no
  // remote session on it; a plan takes what a look would find from the examine. A pour into the
  // directory checks it again under its lock (a directory, not a link): one removed meanwhile by
  // something else fails that machine's pour, as one removed after the step would. Kept per
  // place and path, as the path and host may evaluate otherwise in later modes.
  void NoteExamined(const std::vector<std::optional<Entry>>& entries) {
    examinedPlace_ = place_;
    examinedPath_ = path_;
    examined_.assign(entries.size(), std::nullopt);
    for (size_t i = 0; i < entries.size(); i++)
      if (entries[i] && entries[i]->kind == Entry::Kind::Directory) examined_[i] = entries[i];
  }
  // The directory mode 1 found on machine i, when it still holds (see NoteExamined); else null.
  const Entry* FoundAsDirectory(size_t i) const {
    if (place_ != examinedPlace_ || path_ != examinedPath_ || i >= examined_.size() || !examined_[i] ||
        !place_->Untouched(i))
      return nullptr;
    return &*examined_[i];
  }
  bool AsExamined(size_t i) const {
    const Entry* found = FoundAsDirectory(i);
    return found != nullptr && (!hasMode_ || found->bits == mode_);
  }

  driverbottom::Expr* pathExpr_;
  driverbottom::Expr* modeExpr_;
  driverbottom::Expr* fileModeExpr_;
  driverbottom::Expr* hostExpr_;  // "host <- GROUP": every step acts on the group's machines
  driverbottom::Expr* pruneExpr_;
  driverbottom::Expr* excludeExpr_;
  const Location* excludeAt_;  // where exclude is reported: its expression (a list has no location of its own: its property's)
  const PourRules* rules_ = nullptr;
  LineChanges* changes_;          // what it changed, for a Command's when (null: a find)
  driverbottom::Expr* ownerExpr_ = nullptr;
  driverbottom::Expr* groupExpr_ = nullptr;
  driverbottom::Expr* fileOwnerExpr_ = nullptr;
  driverbottom::Expr* fileGroupExpr_ = nullptr;
  OwnerNames names_;      // the directory's own
  OwnerNames fileNames_;  // of the files poured into it
  MachineOwners dirOwners_;
  MachineOwners fileOwners_;
  Place* place_ = nullptr;
  bool refused_ = false;
  std::string path_;
  bool hasMode_ = false;
  unsigned mode_ = 0;
  FileModePolicy fileMode_;
  Place* examinedPlace_ = nullptr;  // mode 1's answers (NoteExamined)
  std::string examinedPath_;
  std::vector<std::optional<Entry>> examined_;  // a machine's directory; none: not a directory
};

class directoryKind : public corebottom::Blank {
 public:
  corebottom::FindCoin* Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                             const std::string& name, const corebottom::Properties& properties) override;
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& all,
                              corebottom::TearDown* teardown) override {
    corebottom::Properties properties = all;
    driverbottom::Expr* host = TakeHostProperty(properties);
    CheckKnownProperties(tools, "Directory", properties,
                         {"path", "mode", "fileMode", "prune", "exclude", "owner", "group", "fileOwner", "fileGroup"});
    driverbottom::Expr* path = FindProperty(properties, "path");
    if (path == nullptr) tools->Reporter()->ReportAtf(loc, "Directory %s needs a path property", {name});
    std::string mode = teardown != nullptr ? teardown->Mode() : "preserve";
    if (mode != "preserve" && mode != "empty" && mode != "delete")
      tools->Reporter()->ReportAtf(loc, "Directory %s: unknown teardown mode %s (use preserve, empty or delete)",
                                   {name, mode});
    return driverbottom::New<directoryEnsurable>(tools, loc, id, name, path, FindProperty(properties, "mode"),
                                                 FindProperty(properties, "fileMode"), mode, host, true,
                                                 FindProperty(properties, "prune"), FindProperty(properties, "exclude"),
                                                 PropertyLoc(properties, "exclude"), &properties);
  }
  std::string ShortDescription() override { return "Directory"; }
};

// find Directory: what exists now, without ever changing it.
class directoryFinder : public corebottom::FindCoin {
 public:
  explicit directoryFinder(directoryEnsurable* directory) : directory_(directory) {}
  corebottom::CoinId* CoinId() override { return directory_->CoinId(); }
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    directory_->DetermineInitialState(presenter);
  }
  const Location* Loc() override { return directory_->Loc(); }
  std::string ShortDescription() override { return directory_->ShortDescription(); }
  void DumpTo(IndentWriter& w) override { directory_->DumpTo(w); }

 private:
  directoryEnsurable* directory_;
};

corebottom::FindCoin* directoryKind::Find(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id,
                                          const std::string& name, const corebottom::Properties& all) {
  corebottom::Properties properties = all;
  driverbottom::Expr* host = TakeHostProperty(properties);
  CheckKnownProperties(tools, "Directory", properties, {"path"});
  driverbottom::Expr* path = FindProperty(properties, "path");
  if (path == nullptr) tools->Reporter()->ReportAtf(loc, "Directory %s needs a path property", {name});
  return driverbottom::New<directoryFinder>(
      driverbottom::New<directoryEnsurable>(tools, loc, id, name, path, nullptr, nullptr, "preserve", host, false));
}

}  // namespace

corebottom::Blank* NewDirectoryKind() { return driverbottom::New<directoryKind>(); }

corebottom::FileDest* PlanCopyIntoHolder(corebottom::DestHolder* holder, CopyPlan* plan) {
  auto* directory = dynamic_cast<directoryValue*>(holder);
  return directory != nullptr ? directory->PlanDest(plan) : nullptr;
}

}  // namespace local
