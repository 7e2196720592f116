// "files.dir": names a directory tree; its value, a DirModel, must be assigned to a variable.
#include "files/dirmodel.h"
#include "files/files.h"
#include "morvel/drivertop/drivertop.h"

namespace files {

using driverbottom::BindingRequirement;
using driverbottom::Exprs;

namespace {

// Turns a files.dir line into a directory model, made afresh in mode 1 and in mode 2. The handler
// parses the arguments and attaches an action that holds them as expressions; Resolve prepares
// these, and the two modes evaluate them and present a DirModel. The action is only a
// ModelBuilder, so it takes no part in updates or teardown. What it presents is a source for other
// lines, such as files.copy, to pour from.
class dirAction : public corebottom::ModelBuilder {
 public:
  dirAction(corebottom::Tools* tools, const driverbottom::Location* loc, Exprs exprs)
      : tools_(tools), loc_(loc), exprs_(std::move(exprs)) {}

  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return utils::Sprintf("Dir[%d]", {static_cast<int64_t>(exprs_.size())}); }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("DirAction");
    writer.AttrsWhere(this);
    for (driverbottom::Expr* expr : exprs_) writer.IndPrintf("%s\n", {expr->ShortDescription()});
    writer.EndAttrs();
  }
  void Completed() {}

  BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    for (driverbottom::Expr* expr : exprs_) expr->Resolve(resolver);
    // The line has no effect except through its value, so it insists on being assigned to a
    // variable.
    return driverbottom::MUST_BE_BOUND;
  }

  void DetermineInitialState(corebottom::ValuePresenter* presenter) override { PresentModel(presenter); }
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override { PresentModel(presenter); }

 private:
  // A fresh model in every mode, validated before it is presented.
  void PresentModel(corebottom::ValuePresenter* presenter) {
    // After a reported error an argument may lack a usable value, and working out the pourer would
    // then stop the whole program.
    if (tools_->Reporter()->HasErrors()) return;
    driverbottom::ValueList paths;
    for (driverbottom::Expr* expr : exprs_) paths.push_back(tools_->Storage()->Eval(expr));
    DirModel* model = NewDirModel(loc_, paths);
    // Doing this now makes a bad path stop the run in this mode, not later in the middle of a
    // pour.
    model->ObtainPourer();
    presenter->Present(model);
  }

  corebottom::Tools* tools_;
  const driverbottom::Location* loc_;
  Exprs exprs_;
};

class dirCommandHandler : public driverbottom::VerbCommand {
 public:
  explicit dirCommandHandler(corebottom::Tools* tools) : tools_(tools) {}

  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override {
    const driverbottom::Location* loc = tokens[0]->Loc();
    // The first token is the verb, so two tokens mean at least one argument.
    if (tokens.size() < 2) {
      tools_->Reporter()->Report(loc->Offset, "files.dir: expr...");
      return drivertop::NewIgnoreInnerScope();
    }
    driverbottom::ParseMultipleResult parsed =
        tools_->Parser()->ParseMultiple(scope, driverbottom::Tokens(tokens.begin() + 1, tokens.end()));
    // No usage report is added for a failed parse, and nothing is attached.
    if (!parsed.ok) return drivertop::NewIgnoreInnerScope();
    parent->Attach(driverbottom::New<dirAction>(tools_, loc, parsed.exprs));
    return drivertop::NewDisallowInnerScope(*tools_->Core);
  }

 private:
  corebottom::Tools* tools_;
};

}  // namespace

driverbottom::VerbCommand* NewDirCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<dirCommandHandler>(tools);
}

}  // namespace files
