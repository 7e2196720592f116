// The textkit module's entry point, its verb and its step logger.
//
//   require "SITE_ROOT" "NOTE_PATH"     inside a target: each named environment variable must
//                                       be set, or the run is told before reality is touched
#include <cstdio>
#include <cstdlib>

#include "morvel/drivertop/drivertop.h"
#include "morvel/testhelpers/testhelpers.h"
#include "ostrel/corebottom/core.h"
#include "textkit.h"

namespace textkit {

namespace {

// The action of one require line. As a Findable it is called in mode 1 (initial state); it
// presents nothing, so it cannot be assigned to a variable.
class RequireAction : public corebottom::Findable {
 public:
  RequireAction(corebottom::Tools* tools, const driverbottom::Location* loc, driverbottom::Exprs names)
      : tools_(tools), loc_(loc), names_(std::move(names)) {}

  // Mode 0. NO_VALUE: a require line gives no value ("=> x" after it fails resolution).
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver& resolver) override {
    for (driverbottom::Expr* e : names_)
      if (e->Resolve(resolver) == driverbottom::ERROR_OCCURRED) return driverbottom::ERROR_OCCURRED;
    return driverbottom::NO_VALUE;
  }

  // Mode 1. A report here keeps the run from updating reality: the core module checks for
  // errors after mode 2 ("errors building model ... NOT UPDATING REALITY", exit status 1).
  void DetermineInitialState(corebottom::ValuePresenter*) override {
    for (driverbottom::Expr* e : names_) {
      auto [name, ok] = tools_->Storage()->EvalAsStringer(e);
      if (!ok || name == nullptr) continue;  // EvalAsStringer stopped or reported already
      const char* value = std::getenv(name->String().c_str());
      if (value == nullptr || *value == '\0')
        tools_->Storage()->Errorf(e->Loc() ? e->Loc() : loc_, "require: %s is not set", {name->String()});
    }
  }

  const driverbottom::Location* Loc() override { return loc_; }
  std::string ShortDescription() override { return "Require[" + std::to_string(names_.size()) + "]"; }
  void DumpTo(driverbottom::IndentWriter& writer) override {
    writer.Intro("RequireAction");
    writer.AttrsWhere(this);
    writer.ListAttr("names");
    for (driverbottom::Expr* e : names_) writer.IndPrintf("%s\n", {e->ShortDescription()});
    writer.EndList();
    writer.EndAttrs();
  }

 private:
  corebottom::Tools* tools_;
  const driverbottom::Location* loc_;
  driverbottom::Exprs names_;
};

// The verb, registered under "target": called for every "require ..." line of a target, with
// the line's tokens (the verb first) and the target as parent.
class RequireVerb : public driverbottom::VerbCommand {
 public:
  explicit RequireVerb(corebottom::Tools* tools) : tools_(tools) {}

  driverbottom::Interpreter* Handle(driverbottom::AttachResult* parent, driverbottom::Scope* scope,
                                    const driverbottom::Tokens& tokens) override {
    if (tokens.size() < 2) {
      tools_->Reporter()->ReportAtf(tokens[0]->Loc(), "require: name...");
      return drivertop::NewIgnoreInnerScope();
    }
    // Each argument is one token: a string, a variable, a list or a parenthesised expression.
    driverbottom::Tokens args(tokens.begin() + 1, tokens.end());
    driverbottom::ParseMultipleResult parsed = tools_->Parser()->ParseMultiple(scope, args);
    if (!parsed.ok) return drivertop::NewIgnoreInnerScope();  // the parser has reported
    if (driverbottom::Error err = parent->Attach(driverbottom::New<RequireAction>(tools_, tokens[0]->Loc(), parsed.exprs)))
      tools_->Reporter()->ReportAtf(tokens[0]->Loc(), "%s", {err.Text()});
    return drivertop::NewDisallowInnerScope(*tools_->Core);  // no nested lines
  }

 private:
  corebottom::Tools* tools_;
};

// What show logs, on standard output, a whole line at a time.
class PrintingStepLogger : public testhelpers::TestStepLogger {
 public:
  void Log(std::string_view format, const utils::Args& args) override {
    line_ += utils::Sprintf(format, args);
    if (line_.empty() || line_.back() != '\n') return;
    std::fputs(line_.c_str(), stdout);
    std::fflush(stdout);
    line_.clear();
  }

 private:
  std::string line_;
};

}  // namespace

}  // namespace textkit

// Load after ostrel.so: "target" is the core module's extension point, and the core module's
// shared Tools are stored in the CoreTools under "ostrel".
extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  driverbottom::CoreTools& core = driver->ObtainCoreTools();
  auto* tools = core.RetrieveOther("ostrel").As<corebottom::Tools>();
  if (tools == nullptr) {
    *result = driverbottom::Error::New("textkit needs the core module: load ostrel.so before it");
    return;
  }
  textkit::RegisterFunctions(core);
  textkit::RegisterLines(core);
  textkit::RegisterHelp(core);
  core.Register->Register("target", "require", driverbottom::New<textkit::RequireVerb>(tools));
  // A step logger for show, unless a harness or another module (local.so) provides one.
  if (core.Recall->ObtainDriver("testhelpers.TestStepLogger").IsAbsent())
    core.Register->ProvideDriver("testhelpers.TestStepLogger", driverbottom::New<textkit::PrintingStepLogger>());
}
