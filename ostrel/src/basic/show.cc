#include "basic/show.h"

#include "basic/basic.h"
#include "basic/resource.h"
#include "morvel/drivertop/drivertop.h"
#include "morvel/testhelpers/testhelpers.h"
#include "morvel/utils/log.h"
#include "morvel/utils/secrets.h"

namespace basic {

driverbottom::VerbCommand* NewShowCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<showCommandHandler>(tools);
}

driverbottom::Interpreter* showCommandHandler::Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                                      const driverbottom::Tokens& tokens) {
  if (tokens.size() < 2) {
    tools->Reporter()->Report(tokens.empty() ? 0 : ColumnOf(tokens[0]), "show: expr...");
    return drivertop::NewIgnoreInnerScope();
  }
  driverbottom::Tokens args(tokens.begin() + 1, tokens.end());
  driverbottom::ParseMultipleResult parsed = tools->Parser()->ParseMultiple(scope, args);
  if (!parsed.ok) return drivertop::NewIgnoreInnerScope();
  parent->Attach(driverbottom::New<ShowAction>(tools, tokens[0]->Loc(), parsed.exprs));
  return drivertop::NewDisallowInnerScope(*tools->Core);
}

driverbottom::BindingRequirement ShowAction::Resolve(driverbottom::Resolver& resolver) {
  for (driverbottom::Expr* e : exprs) e->Resolve(resolver);
  return driverbottom::NO_VALUE;
}

namespace {

constexpr const char* kLoggerName = "testhelpers.TestStepLogger";

// The step logger, or null after logging why there is none and what provides one.
testhelpers::TestStepLogger* obtainLogger(corebottom::Tools* tools) {
  driverbottom::Value provided = tools->Recall()->ObtainDriver(kLoggerName);
  auto* logger = provided.As<testhelpers::TestStepLogger>();
  if (logger != nullptr) return logger;
  if (provided.IsAbsent()) {
    utils::Log(
        "show writes to the step logger, and no loaded module provides one: load local.so after ostrel.so "
        "(-m ostrel.so -m local.so), or a module that provides testhelpers.TestStepLogger");
  } else {
    utils::Logf("the driver provided as %s is a %T, not a step logger", {kLoggerName, provided});
  }
  return nullptr;
}

}  // namespace

// Mode 2 (which every deployment and teardown runs before reality is touched): a show that
// will have no step logger is reported here, so the run stops before anything changes.
void ShowAction::DetermineDesiredState(corebottom::ValuePresenter*) {
  if (obtainLogger(tools) == nullptr) tools->Reporter()->ReportAtf(loc, "could not get logger");
}

void ShowAction::UpdateReality() {
  auto* logger = obtainLogger(tools);
  if (logger == nullptr) utils::Stop("could not get logger");
  driverbottom::RuntimeStorage* storage = tools->Storage();
  // The line is made whole and masked once, so that a secret is hidden wherever it lies in it.
  std::string line;
  for (size_t i = 0; i < exprs.size(); i++) {
    if (i > 0) line += " ";
    auto [text, ok] = storage->EvalAsStringer(exprs[i]);
    if (!ok || text == nullptr) utils::Stop("not a stringer");
    line += text->String();
  }
  logger->Log("%s", {utils::MaskSecrets(line) + "\n"});
}

std::string ShowAction::ShortDescription() { return utils::Sprintf("Show[%d]", {exprs.size()}); }

void ShowAction::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("ShowAction");
  writer.AttrsWhere(this);
  writer.ListAttr("exprs");
  for (driverbottom::Expr* e : exprs) writer.IndPrintf("%s\n", {e->ShortDescription()});
  writer.EndList();
  writer.EndAttrs();
}

}  // namespace basic
