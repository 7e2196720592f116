// show: writes the text form of its expressions to the step logger when reality is updated
// or torn down, as one line whose secrets are masked (morvel/utils/secrets.h). A show without a
// step logger is reported while the desired state is built.
#pragma once

#include <string>

#include "morvel/driverbottom/driverbottom.h"
#include "ostrel/corebottom/core.h"

namespace basic {

class showCommandHandler : public driverbottom::VerbCommand {
 public:
  explicit showCommandHandler(corebottom::Tools* tools) : tools(tools) {}
  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override;

 private:
  corebottom::Tools* tools;
};

class ShowAction : public corebottom::RealityShifter {
 public:
  ShowAction(corebottom::Tools* tools, const driverbottom::Location* loc, driverbottom::Exprs exprs)
      : tools(tools), loc(loc), exprs(std::move(exprs)) {}

  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  void DetermineInitialState(corebottom::ValuePresenter*) override {}
  // Reports "could not get logger" at the verb when no step logger is provided.
  void DetermineDesiredState(corebottom::ValuePresenter*) override;
  bool ShouldDestroy() override { return false; }
  void UpdateReality() override;
  void TearDown() override { UpdateReality(); }

  const driverbottom::Location* Loc() override { return loc; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  corebottom::Tools* tools;
  const driverbottom::Location* loc;
  driverbottom::Exprs exprs;
};

}  // namespace basic
