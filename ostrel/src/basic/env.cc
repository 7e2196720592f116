/*
 * Turns an env line into an action that, in each mode, presents a value backed by the process
 * environment. The handler parses everything after the verb into one expression; Resolve binds it,
 * and a mode then evaluates it to the variable's name and wraps that in an EnvModel. The model
 * looks the variable up when its String is called, not when it is made. The secret flag passes
 * unchanged from handler to action to model.
 */
#include "basic/env.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

#include "basic/basic.h"
#include "basic/resource.h"
#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/files.h"
#include "morvel/utils/log.h"
#include "morvel/utils/secrets.h"

namespace basic {

driverbottom::VerbCommand* NewEnvCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<envCommandHandler>(tools, false);
}

driverbottom::VerbCommand* NewSecretEnvCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<envCommandHandler>(tools, true);
}

driverbottom::Interpreter* envCommandHandler::Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                                     const driverbottom::Tokens& tokens) {
  if (tokens.size() < 2) {
    tools->Reporter()->Report(tokens.empty() ? 0 : ColumnOf(tokens[0]), secret ? "env.secret: expr" : "env: expr");
    return drivertop::NewIgnoreInnerScope();
  }
  driverbottom::Tokens args(tokens.begin() + 1, tokens.end());
  driverbottom::ParseResult parsed = tools->Parser()->Parse(scope, args);
  if (!parsed.ok) return drivertop::NewIgnoreInnerScope();
  parent->Attach(driverbottom::New<EnvAction>(tools, tokens[0]->Loc(), parsed.expr, secret));
  return drivertop::NewDisallowInnerScope(*tools->Core);
}

driverbottom::BindingRequirement EnvAction::Resolve(driverbottom::Resolver& resolver) {
  varname->Resolve(resolver);
  return driverbottom::MUST_BE_BOUND;
}

void EnvAction::DetermineInitialState(corebottom::ValuePresenter* presenter) {
  auto [name, ok] = tools->Storage()->EvalAsStringer(varname);
  // A name that cannot be evaluated stops the program, so name is not null in the lines below.
  if (!ok || name == nullptr) utils::Stop("not a stringer");
  if (secret) {
    // An unset variable gives a null pointer and adds nothing here; if it is set later, the
    // model's String adds what it then reads.
    if (const char* found = std::getenv(name->String().c_str())) utils::AddSecret(found);
  }
  presenter->Present(NewEnvModel(varname->Loc(), tools->Reporter(), name, secret));
}

std::string EnvAction::ShortDescription() {
  return utils::Sprintf(secret ? "Env.secret[%s]" : "Env[%s]", {varname->String()});
}

void EnvAction::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("EnvAction");
  writer.AttrsWhere(this);
  writer.TextAttr("varname", varname->String());
  if (secret) writer.TextAttr("secret", "true");
  writer.EndAttrs();
}

EnvModel* NewEnvModel(const driverbottom::Location* loc, errorsink::ErrorRepI* reporter, driverbottom::Stringer* from,
                      bool secret) {
  return driverbottom::New<EnvModel>(loc, reporter, from, secret);
}

std::string EnvModel::String() const {
  std::string name = from->String();
  const char* found = std::getenv(name.c_str());
  // A null result becomes the empty string, so missing and empty variables share the report below.
  std::string value = found == nullptr ? std::string() : std::string(found);
  if (secret) utils::AddSecret(value);
  // The failed flag silences the report, not the read: after a miss, a variable set to "back" is
  // still answered as "back".
  if (!value.empty() || failed) return value;
  reporter->ReportAtf(loc, "the env var %s is not set", {name});
  failed = true;
  return value;
}

std::string EnvModel::ShortDescription() { return "EnvModel[" + from->String() + "]"; }

void EnvModel::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("EnvModel");
  writer.AttrsWhere(this);
  writer.TextAttr("from", utils::HideWorkingDirectory(from->String()));
  if (secret) writer.TextAttr("secret", "true");
  writer.EndAttrs();
}

}  // namespace basic
