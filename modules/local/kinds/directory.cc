#include "kinds/directory.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "fs/error_text.h"
#include "fs/file_writer.h"
#include "fs/mounts.h"
#include "fs/paths.h"
#include "fs/remove_tree.h"
#include "kinds/ensurable.h"
#include "kinds/plan_local.h"
#include "kinds/props.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/record.h"
#include "pour/destination.h"
#include "pour/lock.h"
#include "remotekinds.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;

// What a Directory line presents: the directory as it is (mode 1) or as it should be (mode 2).
class LocalDirectory : public corebottom::DestHolder,
                       public corebottom::PlanDestHolder,
                       public driverbottom::Describable,
                       public driverbottom::Stringer {
 public:
  LocalDirectory(const Location* loc, std::string path, bool hasMode, unsigned mode, FileModePolicy fileMode = {})
      : loc_(loc), path_(std::move(path)), hasMode_(hasMode), mode_(mode), fileMode_(fileMode) {}
  corebottom::FileDest* ObtainDest() override { return BeginCopyInto(path_, fileMode_); }
  corebottom::FileDest* PlanDest(CopyPlan* plan) { return PlanCopyInto(path_, plan, fileMode_); }
  corebottom::PlanningDest* ObtainPlanDest(const corebottom::PlanQuestion&) override { return PlanPour(this); }
  const Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "LocalDirectory[" + path_ + "]"; }
  std::string String() const override { return path_; }
  void DumpTo(IndentWriter& w) override {
    w.Intro("LocalDirectory");
    w.AttrsWhere(this);
    w.TextAttr("path", path_);
    if (hasMode_) w.TextAttr("mode", Octal(mode_));
    if (fileMode_.fixed) w.TextAttr("fileMode", Octal(fileMode_.mode));
    w.EndAttrs();
  }

 private:
  const Location* loc_;
  std::string path_;
  bool hasMode_;
  unsigned mode_;
  FileModePolicy fileMode_;
};

class directoryEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  directoryEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                     driverbottom::Expr* path, driverbottom::Expr* mode, driverbottom::Expr* fileMode,
                     std::string teardown, driverbottom::Expr* host = nullptr)
      : LocalEnsurable("Directory", tools, loc, id, std::move(name), std::move(teardown)),
        pathExpr_(path),
        modeExpr_(mode),
        fileModeExpr_(fileMode),
        hostExpr_(host) {}

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    if (group_ != nullptr) return RemoteDirectoryInitial(loc_, group_, path_, presenter);
    struct stat st {};
    if (::lstat(path_.c_str(), &st) != 0) {
      if (errno == ENOENT) {
        presenter->NotFound();
      } else {
        tools_->Storage()->Errorf(loc_, "Directory %s: cannot examine %s: %s", {name_, path_, SystemError(errno)});
      }
      return;
    }
    if (!S_ISDIR(st.st_mode)) {
      tools_->Storage()->Errorf(loc_, "Directory %s: %s exists and is not a directory", {name_, path_});
      return;
    }
    presenter->Present(driverbottom::New<LocalDirectory>(loc_, path_, true, st.st_mode & 07777));
  }

  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    if (group_ != nullptr) return RemoteDirectoryDesired(loc_, group_, path_, hasMode_, mode_, fileMode_, presenter);
    presenter->Present(driverbottom::New<LocalDirectory>(loc_, path_, hasMode_, mode_, fileMode_));
  }

  // The directory is locked for the rest of the run once it exists (see lock.h).
  void UpdateReality() override {
    if (!Evaluate()) NoUsablePath();
    if (group_ != nullptr) return RemoteDirectoryUpdate(group_, path_, hasMode_, mode_);
    int fd = -1;
    for (int attempt = 0; fd < 0; attempt++) {
      struct stat st {};
      if (::lstat(path_.c_str(), &st) != 0) {
        CreateWithParents();
        if (::lstat(path_.c_str(), &st) != 0) Fail("cannot examine");
      }
      if (!S_ISDIR(st.st_mode)) utils::StopThroughLoggerf("local: %s exists and is not a directory", {path_});
      fd = LockDirectory(path_, true);
      // Another run may remove it while this one waits for the lock: make it again.
      if (fd < 0 && (errno != ENOENT || attempt == 3)) Fail("cannot open");
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0) Fail("cannot examine");
    if (hasMode_ && (st.st_mode & 07777) != mode_) {
      if (::fchmod(fd, mode_) != 0) Fail("cannot change the mode of");
      utils::Logf("local: set the mode of %s to %s", {path_, Octal(mode_)});
      corebottom::RecordPath(corebottom::PathChange::CHANGED, path_);
    }
  }

  // What UpdateReality or TearDown would do (plan_directory.cc).
  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    if (!Evaluate()) NoUsablePath();
    if (group_ != nullptr) return RemoteDirectoryPlan(group_, {path_, hasMode_, mode_, teardown_}, question);
    return PlanDirectory({path_, hasMode_, mode_, teardown_}, question);
  }

  void TearDown() override {
    if (!Evaluate()) NoUsablePath();
    if (group_ != nullptr) return RemoteDirectoryTearDown(group_, path_, teardown_);
    struct stat st {};
    if (teardown_ == "preserve" || ::lstat(path_.c_str(), &st) != 0) return;
    if (!S_ISDIR(st.st_mode)) utils::StopThroughLoggerf("local: %s exists and is not a directory", {path_});
    if (LockDirectory(path_, true) < 0) {
      if (errno == ENOENT) return;  // another run removed it while this one waited
      Fail("cannot open");
    }
    // A file system mounted at the directory (or in it) is never entered: it is kept.
    if (IsMountPoint(path_)) return LogKeptMountPoint(path_);
    if (teardown_ == "empty") {
      if (::rmdir(path_.c_str()) == 0) {
        utils::Logf("local: removed the empty directory %s", {path_});
        corebottom::RecordPath(corebottom::PathChange::REMOVED, path_);
      } else if (errno == ENOTEMPTY || errno == EEXIST) {
        utils::Logf("local: kept %s: it is not empty", {path_});
      } else {
        Fail("cannot remove");
      }
      return;
    }
    bool kept = false;
    if (driverbottom::Error err = RemoveTree(path_, &kept)) utils::StopThroughLogger(err.Text());
    if (kept) {
      utils::Logf("local: kept %s: it holds a mount point; removed everything else in it", {path_});
    } else {
      utils::Logf("local: removed %s and everything in it", {path_});
      corebottom::RecordPath(corebottom::PathChange::REMOVED, path_);
    }
  }

 private:
  [[noreturn]] void Fail(const char* what) {
    utils::StopThroughLoggerf("local: %s %s: %s", {what, path_, SystemError(errno)});
  }

  void CreateWithParents() {
    // Every missing level is made; the last one gets the requested bits afterwards.
    std::string made;
    size_t at = 0;
    while (at != std::string::npos) {
      at = path_.find('/', at + 1);
      made = path_.substr(0, at);
      if (::mkdir(made.c_str(), 0777) == 0) {
        utils::Logf("local: created the directory %s", {made});
        corebottom::RecordPath(corebottom::PathChange::CREATED, made);
      } else if (errno != EEXIST) {
        Fail("cannot create the directory");
      }
    }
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
      fileMode_ = {true, static_cast<mode_t>(bits)};
    }
    if (hostExpr_ != nullptr && (group_ = EvalHost(tools_, hostExpr_, "Directory " + name_)) == nullptr) return false;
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

  driverbottom::Expr* pathExpr_;
  driverbottom::Expr* modeExpr_;
  driverbottom::Expr* fileModeExpr_;
  driverbottom::Expr* hostExpr_;  // "host <- GROUP": every step acts on the group instead
  remote::Group* group_ = nullptr;
  bool refused_ = false;
  std::string path_;
  bool hasMode_ = false;
  unsigned mode_ = 0;
  FileModePolicy fileMode_;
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
    CheckKnownProperties(tools, "Directory", properties, {"path", "mode", "fileMode"});
    driverbottom::Expr* path = FindProperty(properties, "path");
    if (path == nullptr) tools->Reporter()->ReportAtf(loc, "Directory %s needs a path property", {name});
    std::string mode = teardown != nullptr ? teardown->Mode() : "preserve";
    if (mode != "preserve" && mode != "empty" && mode != "delete")
      tools->Reporter()->ReportAtf(loc, "Directory %s: unknown teardown mode %s (use preserve, empty or delete)",
                                   {name, mode});
    return driverbottom::New<directoryEnsurable>(tools, loc, id, name, path, FindProperty(properties, "mode"),
                                                 FindProperty(properties, "fileMode"), mode, host);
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
      driverbottom::New<directoryEnsurable>(tools, loc, id, name, path, nullptr, nullptr, "preserve", host));
}

}  // namespace

corebottom::Blank* NewDirectoryKind() { return driverbottom::New<directoryKind>(); }

corebottom::FileDest* PlanCopyIntoHolder(corebottom::DestHolder* holder, CopyPlan* plan) {
  auto* directory = dynamic_cast<LocalDirectory*>(holder);
  return directory != nullptr ? directory->PlanDest(plan) : nullptr;
}

}  // namespace local
