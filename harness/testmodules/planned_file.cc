// Test module "planned_file": files on the real file system, for ensure, whose plans can be
// compared with what the run then does.
//
//   ensure PlannedFile "notes" => f     describes its changes to a plan
//     path <- "/abs/path"                 the file
//     content <- "text"                   what it should hold
//     @teardown delete                    delete | preserve
//   ensure OpaqueFile "other" => g      the same, but does not describe its changes
//
// Mode 1 presents the file's content (NotFound when there is no file), mode 2 the content it
// should have; with --diff, a changed file's plan has a diff of its old and new text as two lines; an update writes the file only when its content differs, a teardown "delete"
// removes it.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "morvel/driverbottom/module.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/corebottom.h"
#include "ostrel/corebottom/plan.h"

namespace plannedfile {

using corebottom::PlanAction;
using driverbottom::Value;

// The content of the file at path, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class fileEnsurable : public virtual corebottom::Ensurable {
 public:
  fileEnsurable(corebottom::Tools* tools, const driverbottom::Location* loc, corebottom::CoinId* id, std::string name,
                const corebottom::Properties& props, std::string teardown)
      : tools_(tools), loc_(loc), id_(id), name_(std::move(name)), teardown_(std::move(teardown)) {
    for (const corebottom::Property& p : props) {
      if (p.Name->Id() == "path") path_ = p.Value;
      if (p.Name->Id() == "content") content_ = p.Value;
    }
  }

  corebottom::CoinId* CoinId() override { return id_; }
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override {
    if (std::optional<std::string> now = ReadFile(path())) {
      presenter->Present(*now);
    } else {
      presenter->NotFound();
    }
  }
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override { presenter->Present(content()); }
  void UpdateReality() override {
    std::string wanted = content();
    if (ReadFile(path()) == wanted) return;
    std::ofstream out(path(), std::ios::binary | std::ios::trunc);
    out << wanted;
    if (!out) utils::StopThroughLogger("planned_file: cannot write " + path());
  }
  void TearDown() override {
    if (teardown_ == "delete") std::remove(path().c_str());
  }

  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "PlannedFile[" + name_ + "]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("PlannedFile");
    writer.AttrsWhere(this);
    writer.TextAttr("name", name_);
    writer.EndAttrs();
  }

 protected:
  std::string text(driverbottom::Expr* expr) {
    if (expr == nullptr) return "";
    auto [stringer, ok] = tools_->Storage()->EvalAsStringer(expr);
    return ok && stringer != nullptr ? stringer->String() : "";
  }
  std::string path() { return text(path_); }
  std::string content() { return text(content_); }

  corebottom::Tools* tools_;
  const driverbottom::Location* loc_;
  corebottom::CoinId* id_;
  std::string name_;
  std::string teardown_;
  driverbottom::Expr* path_ = nullptr;
  driverbottom::Expr* content_ = nullptr;
};

class describedFile : public fileEnsurable, public corebottom::ChangeDescriber {
 public:
  using fileEnsurable::fileEnsurable;

  // Compares what was found (the initial state) with what should be (the desired state), as
  // UpdateReality and TearDown do with the file itself.
  corebottom::Change DescribeChange(const corebottom::PlanQuestion& question) override {
    corebottom::Change change;
    std::optional<std::string> now;
    if (question.Initial.IsText()) now = question.Initial.Text();
    if (question.TearDown) {
      if (teardown_ == "delete" && now) {
        change.Action = PlanAction::REMOVE;
        change.Fields.push_back({"content", now, std::nullopt});
      }
      return change;
    }
    std::string wanted = question.Desired.IsText() ? question.Desired.Text() : "";
    if (!now) {
      change.Action = PlanAction::CREATE;
      change.Fields.push_back({"path", std::nullopt, path()});
      change.Fields.push_back({"content", std::nullopt, wanted});
    } else if (*now != wanted) {
      change.Action = PlanAction::CHANGE;
      change.Fields.push_back({"content", now, wanted});
      // Asked for diffs: the whole old text against the whole new one (a test of the plumbing,
      // not of a diff algorithm).
      if (question.Diff) change.Diffs.push_back({path(), {"-" + *now, "+" + wanted}, ""});
    }
    return change;
  }
};

class fileKind : public corebottom::Blank {
 public:
  fileKind(std::string name, bool described) : name_(std::move(name)), described_(described) {}

  corebottom::FindCoin* Find(corebottom::Tools*, const driverbottom::Location*, corebottom::CoinId*, const std::string&,
                             const corebottom::Properties&) override {
    utils::Stop(name_ + " cannot be found");
  }
  corebottom::Ensurable* Mint(corebottom::Tools* tools, const driverbottom::Location* loc, corebottom::CoinId* id,
                              const std::string& name, const corebottom::Properties& props,
                              corebottom::TearDown* teardown) override {
    std::string mode = teardown == nullptr ? "preserve" : teardown->Mode();
    if (described_) return driverbottom::New<describedFile>(tools, loc, id, name, props, mode);
    return driverbottom::New<fileEnsurable>(tools, loc, id, name, props, mode);
  }
  std::string ShortDescription() override { return name_; }

 private:
  std::string name_;
  bool described_;
};

}  // namespace plannedfile

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  auto* reg = driver->ObtainCoreTools().Register;
  reg->Register("blank", "PlannedFile", driverbottom::New<plannedfile::fileKind>("PlannedFile", true));
  reg->Register("blank", "OpaqueFile", driverbottom::New<plannedfile::fileKind>("OpaqueFile", false));
  *result = {};
}
