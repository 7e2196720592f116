#include "kinds/policyfile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "fs/directories.h"
#include "fs/error_text.h"
#include "fs/file_writer.h"
#include "fs/paths.h"
#include "kinds/ensurable.h"
#include "kinds/plan_local.h"
#include "kinds/props.h"
#include "morvel/utils/format.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/record.h"
#include "pour/lock.h"
#include "remotekinds.h"

namespace local {

namespace {

using driverbottom::IndentWriter;
using driverbottom::Location;
using driverbottom::Value;
using nlohmann::ordered_json;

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
    ordered_json principals = ordered_json::array();
    for (corebottom::PolicyPrincipal* p : item->Principals())
      principals.push_back(ordered_json{{"Type", p->Key()}, {"Id", p->Value()}});
    s["Principal"] = principals;
    for (const auto& [key, values] : item->More()) {
      ordered_json list = ordered_json::array();
      for (const Value& v : values) list.push_back(ToJson(v));
      s[key] = list;
    }
    statements.push_back(s);
  }
  return ordered_json{{"Statement", statements}};
}

class policyFileEnsurable;

// What a PolicyFile line presents: an attacher writing into the file.
class policyFileValue : public corebottom::PolicyAttacher,
                        public corebottom::PlanAttacher,
                        public driverbottom::Describable,
                        public driverbottom::Stringer {
 public:
  policyFileValue(policyFileEnsurable* file, const Location* loc, std::string path)
      : file_(file), loc_(loc), path_(std::move(path)) {}
  void Attach(corebottom::PolicyDocument* document) override;
  corebottom::Change PlanAttach(corebottom::PolicyDocument* document,
                                const corebottom::PlanQuestion& question) override;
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
  policyFileEnsurable* file_;
  const Location* loc_;
  std::string path_;
};

class policyFileEnsurable : public LocalEnsurable, public corebottom::ChangeDescriber {
 public:
  policyFileEnsurable(corebottom::Tools* tools, const Location* loc, corebottom::CoinId* id, std::string name,
                      driverbottom::Expr* path, driverbottom::Expr* dir, driverbottom::Expr* file, std::string teardown,
                      driverbottom::Expr* host)
      : LocalEnsurable("PolicyFile", tools, loc, id, std::move(name), std::move(teardown)),
        pathExpr_(path),
        dirExpr_(dir),
        fileExpr_(file),
        hostExpr_(host) {}

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    if (!Evaluate()) return;
    struct stat st {};
    // Its directory is opened as a Directory's path is: never through a symbolic link.
    const std::string dir = std::filesystem::path(path_).parent_path().string();
    if (group_ == nullptr && ::lstat(dir.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      tools_->Storage()->Errorf(loc_, "PolicyFile %s: %s exists and is not a directory", {name_, dir});
      return;
    }
    if (group_ != nullptr ? !RemoteFileExistsAnywhere(group_, path_) : ::lstat(path_.c_str(), &st) != 0) {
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
  // the file is only created when it does not exist yet.
  void UpdateReality() override {
    if (!Evaluate()) NoUsablePath();
    struct stat st {};
    if (group_ != nullptr) return Write("local: created %s (no policy documents attached yet)", true);
    if (::lstat(path_.c_str(), &st) != 0) Write("local: created %s (no policy documents attached yet)");
  }

  void TearDown() override {
    if (!Evaluate()) NoUsablePath();
    if (teardown_ != "delete") return;
    if (group_ != nullptr) return RemoteFileRemove(group_, path_);
    std::filesystem::path path(path_);
    int dir = LockDirectory(path.parent_path().string(), true);
    if (dir < 0) {
      if (errno == ENOENT) return;
      NotADirectory(path.parent_path().string());
      utils::StopThroughLoggerf("local: cannot remove %s: %s", {path_, SystemError(errno)});
    }
    if (::unlinkat(dir, path.filename().c_str(), 0) == 0) {
      if (driverbottom::Error err = SyncDirectory(dir, path.parent_path().string()))
        utils::StopThroughLogger(err.Text());
      utils::Logf("local: removed %s", {path_});
      corebottom::RecordPath(corebottom::PathChange::REMOVED, path_);
    } else if (errno != ENOENT) {
      utils::StopThroughLoggerf("local: cannot remove %s: %s", {path_, SystemError(errno)});
    }
  }

  void Attach(corebottom::PolicyDocument* document) {
    documents_.push_back(document);
    Write("local: wrote %s (%d attached policy documents)");
  }

  // What UpdateReality, TearDown and each Attach would write, in the order the last phase
  // makes them (plan_policyfile.cc).
  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    if (!Evaluate()) NoUsablePath();
    if (group_ != nullptr) return remotePlan_.Ensure(group_, path_, teardown_, contentOf(plannedDocuments_), question);
    return plan_.Ensure(path_, teardown_, contentOf(plannedDocuments_), question);
  }
  corebottom::Change PlanAttach(corebottom::PolicyDocument* document, const corebottom::PlanQuestion& question) {
    if (!Evaluate()) NoUsablePath();
    plannedDocuments_.push_back(document);
    if (group_ != nullptr) return remotePlan_.Attach(group_, path_, contentOf(plannedDocuments_), question);
    return plan_.Attach(path_, contentOf(plannedDocuments_), question);
  }

 private:
  // Writes every document attached so far; logs with what when the file changed. On a host
  // group, onlyWhereMissing leaves the machines that have the file alone.
  void Write(std::string_view what, bool onlyWhereMissing = false) {
    if (!Evaluate()) NoUsablePath();
    if (group_ != nullptr)
      return RemoteFileWrite(group_, path_, contentOf(documents_), std::string(what), documents_.size(),
                             onlyWhereMissing);
    std::filesystem::path path(path_);
    const std::string dir = path.parent_path().string();
    int dirfd = LockDirectory(dir, true);
    if (dirfd < 0) {
      NotADirectory(dir);
      utils::StopThroughLoggerf("local: cannot write %s: %s", {path_, SystemError(errno)});
    }
    WriteResult result = WriteTextAt(dirfd, dir, path.filename().string(), contentOf(documents_));
    if (!result.error && result.written) result.error = SyncDirectory(dirfd, dir);
    if (result.error) utils::StopThroughLogger(result.error.Text());
    if (!result.written) return;
    utils::Logf(what, {path_, documents_.size()});
    corebottom::RecordPath(what.rfind("local: created", 0) == 0 ? corebottom::PathChange::CREATED
                                                                : corebottom::PathChange::WRITTEN,
                           path_);
  }

  // After LockDirectory failed on dir: stops as a Directory does when dir is a symbolic link
  // (never followed) or anything else but a directory.
  static void NotADirectory(const std::string& dir) {
    if (errno == ELOOP || errno == ENOTDIR) utils::StopThroughLoggerf("local: %s exists and is not a directory", {dir});
  }

  // What the file holds with these documents attached.
  static std::string contentOf(const std::vector<corebottom::PolicyDocument*>& documents) {
    ordered_json policies = ordered_json::array();
    for (corebottom::PolicyDocument* d : documents) policies.push_back(ToJson(d));
    return ordered_json{{"Policies", policies}}.dump(2) + "\n";
  }

  // The file is named by path, or by dir and file; what is wrong is reported once, in the first
  // mode that evaluates it.
  bool Evaluate() {
    if (refused_) return false;
    refused_ = !EvaluateNow();
    return !refused_;
  }

  bool EvaluateNow() {
    std::string path;
    if (pathExpr_ != nullptr) {
      if (!EvalText(tools_, pathExpr_, "the path of PolicyFile " + name_, path)) return false;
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
    if (clean.empty() || clean == "/") {
      tools_->Storage()->Errorf(loc_, "PolicyFile %s must name a file by its absolute path: %s", {name_, path});
      return false;
    }
    path_ = clean;
    if (hostExpr_ != nullptr && (group_ = EvalHost(tools_, hostExpr_, "PolicyFile " + name_)) == nullptr) return false;
    return true;
  }

  driverbottom::Expr* pathExpr_;
  driverbottom::Expr* dirExpr_;
  driverbottom::Expr* fileExpr_;
  driverbottom::Expr* hostExpr_;  // "host <- GROUP": every step acts on the group instead
  remote::Group* group_ = nullptr;
  bool refused_ = false;
  std::string path_;
  std::vector<corebottom::PolicyDocument*> documents_;
  std::vector<corebottom::PolicyDocument*> plannedDocuments_;
  PolicyFilePlan plan_;
  RemotePolicyFilePlan remotePlan_;  // on a host group
};

void policyFileValue::Attach(corebottom::PolicyDocument* document) { file_->Attach(document); }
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
    corebottom::Properties properties = all;
    driverbottom::Expr* host = TakeHostProperty(properties);
    CheckKnownProperties(tools, "PolicyFile", properties, {"path", "dir", "file"});
    driverbottom::Expr* path = FindProperty(properties, "path");
    driverbottom::Expr* dir = FindProperty(properties, "dir");
    driverbottom::Expr* file = FindProperty(properties, "file");
    bool byPath = path != nullptr && dir == nullptr && file == nullptr;
    bool byDirAndFile = path == nullptr && dir != nullptr && file != nullptr;
    if (!byPath && !byDirAndFile)
      tools->Reporter()->ReportAtf(loc, "PolicyFile %s needs either a path property or dir and file properties",
                                   {name});
    std::string mode = teardown != nullptr ? teardown->Mode() : "preserve";
    if (mode != "preserve" && mode != "delete")
      tools->Reporter()->ReportAtf(loc, "PolicyFile %s: unknown teardown mode %s (use preserve or delete)",
                                   {name, mode});
    return driverbottom::New<policyFileEnsurable>(tools, loc, id, name, path, dir, file, mode, host);
  }
  std::string ShortDescription() override { return "PolicyFile"; }
};

}  // namespace

corebottom::Blank* NewPolicyFileKind() { return driverbottom::New<policyFileKind>(); }

}  // namespace local
