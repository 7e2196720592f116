// env: turns the name of a process environment variable into a value whose text form is the
// variable's value at the time it is read. env.secret does the same and makes every value it
// reads a secret of the process (morvel/utils/secrets.h), so that no output shows it.
//
//   env "SITE_ROOT" => root              shown as it is
//   env.secret "DB_PASSWORD" => password shown as "(secret)" wherever it appears
#pragma once

#include <string>

#include "morvel/driverbottom/driverbottom.h"
#include "ostrel/corebottom/core.h"

namespace basic {

// The handler of env (secret false) or env.secret (secret true); the word in its usage report is
// the verb as written.
class envCommandHandler : public driverbottom::VerbCommand {
 public:
  envCommandHandler(corebottom::Tools* tools, bool secret) : tools(tools), secret(secret) {}
  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override;

 private:
  corebottom::Tools* tools;
  bool secret;
};

class EnvAction : public corebottom::ModelBuilder {
 public:
  EnvAction(corebottom::Tools* tools, const driverbottom::Location* loc, driverbottom::Expr* varname,
            bool secret = false)
      : tools(tools), loc(loc), varname(varname), secret(secret) {}

  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override;
  // Presents a fresh model; for env.secret, also makes the variable's value a secret now, before
  // anything of this mode can print it.
  void DetermineInitialState(corebottom::ValuePresenter* presenter) override;
  void DetermineDesiredState(corebottom::ValuePresenter* presenter) override { DetermineInitialState(presenter); }

  const driverbottom::Location* Loc() override { return loc; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  corebottom::Tools* tools;
  const driverbottom::Location* loc;
  driverbottom::Expr* varname;
  bool secret;
};

// Reads the environment each time its text is asked for; an empty or missing variable is
// reported once per model. A secret model makes every value it reads a secret before it
// answers it.
class EnvModel : public virtual driverbottom::Describable, public virtual driverbottom::Stringer {
 public:
  EnvModel(const driverbottom::Location* loc, errorsink::ErrorRepI* reporter, driverbottom::Stringer* from,
           bool secret = false)
      : loc(loc), reporter(reporter), from(from), secret(secret) {}

  std::string String() const override;
  const driverbottom::Location* Loc() override { return loc; }
  std::string ShortDescription() override;
  void DumpTo(driverbottom::IndentWriter& writer) override;

 private:
  const driverbottom::Location* loc;
  errorsink::ErrorRepI* reporter;
  driverbottom::Stringer* from;
  bool secret;
  mutable bool failed = false;
};

EnvModel* NewEnvModel(const driverbottom::Location* loc, errorsink::ErrorRepI* reporter, driverbottom::Stringer* from,
                      bool secret = false);

}  // namespace basic
