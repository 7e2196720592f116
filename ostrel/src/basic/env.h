// env: turns the name of a process environment variable into a value whose text form is the
// variable's value at the time it is read.
#pragma once

#include <string>

#include "morvel/driverbottom/driverbottom.h"
#include "ostrel/corebottom/core.h"
#include "ostrel/corebottom/plan.h"

namespace basic {

class envCommandHandler : public driverbottom::VerbCommand {
 public:
  explicit envCommandHandler(corebottom::Tools* tools) : tools(tools) {}
  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override;

 private:
  corebottom::Tools* tools;
};

class EnvAction : public corebottom::ModelBuilder {
 public:
  EnvAction(corebottom::Tools* tools, const driverbottom::Location* loc, driverbottom::Expr* varname)
      : tools(tools), loc(loc), varname(varname) {}

  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override;
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override { DetermineInitialState(presenter); }

  const driverbottom::Location* Loc() override { return loc; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  corebottom::Tools* tools;
  const driverbottom::Location* loc;
  driverbottom::Expr* varname;
};

// Reads the environment each time its text is asked for; an empty or missing variable is
// reported once per model. Every value read is added to secrets (when given), so that a plan
// never prints it.
class EnvModel : public virtual driverbottom::Describable, public virtual driverbottom::Stringer {
 public:
  EnvModel(const driverbottom::Location* loc, errorsink::ErrorRepI* reporter, driverbottom::Stringer* from,
           corebottom::Secrets* secrets = nullptr)
      : loc(loc), reporter(reporter), from(from), secrets(secrets) {}

  std::string String() const override;
  const driverbottom::Location* Loc() override { return loc; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  const driverbottom::Location* loc;
  errorsink::ErrorRepI* reporter;
  driverbottom::Stringer* from;
  corebottom::Secrets* secrets;
  mutable bool failed = false;
};

EnvModel* NewEnvModel(const driverbottom::Location* loc, errorsink::ErrorRepI* reporter, driverbottom::Stringer* from,
                      corebottom::Secrets* secrets = nullptr);

}  // namespace basic
