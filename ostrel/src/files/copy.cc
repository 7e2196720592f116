// "files.copy": pours a file source into a destination holder's destination when reality is
// updated. It produces no value.
#include "files/files.h"
#include "files/pourer.h"
#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/log.h"
#include "ostrel/corebottom/plan.h"

namespace files {

using driverbottom::BindingRequirement;
using driverbottom::Exprs;

namespace {

// What a copy pours: the source and the destination holder as evaluated in one mode.
class CopyModel : public virtual driverbottom::Describable {
 public:
  CopyModel(const driverbottom::Location* loc, corebottom::FileSource* src, corebottom::DestHolder* dest)
      : Src(src), Dest(dest), loc_(loc) {}

  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "CopyModel[]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override { writer.Intro("CopyModel\n"); }

  corebottom::FileSource* const Src;
  corebottom::DestHolder* const Dest;  // may be absent

 private:
  const driverbottom::Location* loc_;
};

class copyAction : public corebottom::RealityShifter, public corebottom::PlannedAction {
 public:
  copyAction(corebottom::Tools* tools, const driverbottom::Location* loc, Exprs exprs)
      : tools_(tools), loc_(loc), exprs_(std::move(exprs)) {}

  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return utils::Sprintf("Copy[%d]", {static_cast<int64_t>(exprs_.size())}); }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("CopyAction");
    writer.AttrsWhere(this);
    for (driverbottom::Expr* expr : exprs_) writer.IndPrintf("%s\n", {expr->ShortDescription()});
    writer.EndAttrs();
  }
  void Completed() {}

  BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    for (driverbottom::Expr* expr : exprs_) expr->Resolve(resolver);
    coin_ = tools_->Storage()->NewObjId(loc_);
    return driverbottom::NO_VALUE;
  }

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override { BindModel(presenter); }
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override {
    CopyModel* model = BindModel(presenter);
    // Without a destination the copy could not be made: say so before reality is touched. In
    // the initial state an absent destination is normal (it may not exist yet), and a teardown
    // makes no copy at all.
    if (model != nullptr && model->Dest == nullptr && !tools_->Options->TearDown) {
      tools_->Reporter()->ReportAtf(exprs_[1]->Loc(), "files.copy: the destination has no value");
    }
  }

  bool ShouldDestroy() override { return false; }
  void TearDown() override {}

  void UpdateReality() override {
    if (coin_ == nullptr) return;
    driverbottom::Value desired = tools_->Storage()->GetCoin(coin_, corebottom::DETERMINE_DESIRED_MODE);
    auto* model = desired.As<CopyModel>();
    if (model == nullptr) utils::Stopf("files.copy has no copy model but %T", {desired});
    if (model->Dest == nullptr) {
      utils::Log("files.copy has no destination; nothing poured");
      return;
    }
    corebottom::FileDest* dest = model->Dest->ObtainDest();
    if (dest == nullptr) utils::Stopf("%T gave no destination", {model->Dest});
    const size_t missedBefore = MissedFiles();
    const size_t changedBefore = ChangedFiles();
    model->Src->PourAll(dest);
    if (auto* finished = dynamic_cast<corebottom::FinishedDest*>(dest)) finished->Finished();
    // The rest was poured; a file the source could not open makes the run fail all the same.
    if (size_t missed = MissedFiles() - missedBefore; missed > 0)
      tools_->Reporter()->ReportAtf(loc_, "files.copy: %d files of the source could not be opened; the copy is incomplete",
                                    {missed});
    // A file that kept changing while it was read was left as it was: one line of its own.
    if (size_t changed = ChangedFiles() - changedBefore; changed > 0)
      tools_->Reporter()->ReportAtf(
          loc_, "files.copy: %d files of the source changed while they were read; the copy is incomplete", {changed});
  }

  // The same pour into the destination's planning twin, when it has one; a teardown pours
  // nothing.
  std::vector<corebottom::PlanEntry> Plan(const corebottom::PlanQuestion& question) override {
    if (question.TearDown || coin_ == nullptr) return {};
    auto* model = tools_->Storage()->GetCoin(coin_, corebottom::DETERMINE_DESIRED_MODE).As<CopyModel>();
    if (model == nullptr || model->Dest == nullptr) return {};
    corebottom::PlanEntry entry{"files.copy", corebottom::ArgumentsAsWritten(loc_), loc_, false, {}};
    if (auto* planner = dynamic_cast<corebottom::PlanDestHolder*>(model->Dest)) {
      corebottom::PlanningDest* dest = planner->ObtainPlanDest(question);
      model->Src->PourAll(dest);
      if (auto* finished = dynamic_cast<corebottom::FinishedDest*>(dest)) finished->Finished();
      entry.Described = true;
      entry.Change = dest->DescribeChange(question);
    }
    return {entry};
  }

 private:
  // The model of the current mode, or absent when errors have been reported or the source is
  // unusable.
  CopyModel* basicModel() {
    if (tools_->Reporter()->HasErrors()) return nullptr;
    driverbottom::RuntimeStorage* storage = tools_->Storage();
    driverbottom::Value from = storage->Eval(exprs_[0]);
    auto* src = from.As<corebottom::FileSource>();
    if (src == nullptr) {
      utils::Logf("copyFrom was %T\n", {from});
      tools_->Reporter()->ReportAtf(exprs_[0]->Loc(), "was not a file source");
      return nullptr;
    }
    driverbottom::Value to = storage->Eval(exprs_[1]);
    auto* dest = to.As<corebottom::DestHolder>();
    if (!to.IsAbsent() && dest == nullptr) utils::Stopf("dest was %T not a DestHolder", {to});
    return driverbottom::New<CopyModel>(loc_, src, dest);
  }

  CopyModel* BindModel(corebottom::ValuePresenter* presenter) {
    CopyModel* model = basicModel();
    if (coin_ != nullptr) tools_->Storage()->Bind(coin_, model);
    presenter->Present(model);
    return model;
  }

  corebottom::Tools* tools_;
  const driverbottom::Location* loc_;
  Exprs exprs_;
  corebottom::CoinId* coin_ = nullptr;
};

class copyCommandHandler : public driverbottom::VerbCommand {
 public:
  explicit copyCommandHandler(corebottom::Tools* tools) : tools_(tools) {}

  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override {
    const driverbottom::Location* loc = tokens[0]->Loc();
    if (tokens.size() < 2) return Usage(loc);
    driverbottom::ParseMultipleResult parsed =
        tools_->Parser()->ParseMultiple(scope, driverbottom::Tokens(tokens.begin() + 1, tokens.end()));
    if (!parsed.ok) return drivertop::NewIgnoreInnerScope();
    if (parsed.exprs.size() != 2) return Usage(loc);
    parent->Attach(driverbottom::New<copyAction>(tools_, loc, parsed.exprs));
    return drivertop::NewDisallowInnerScope(*tools_->Core);
  }

 private:
  driverbottom::Interpreter* Usage(const driverbottom::Location* loc) {
    tools_->Reporter()->Report(loc->Offset, "files.copy: <from> <to>");
    return drivertop::NewIgnoreInnerScope();
  }

  corebottom::Tools* tools_;
};

}  // namespace

driverbottom::VerbCommand* NewCopyCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<copyCommandHandler>(tools);
}

}  // namespace files
