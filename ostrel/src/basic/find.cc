/*
 * Carries a find line from its checks to the lookup of an existing resource. Completed runs once
 * the properties are in, because a name property can supply the name. Resolve turns the class into
 * a Blank and asks it for a coin, so it must come before DetermineInitialState, which runs that
 * coin. A findPres stands between the coin and the line's presenter: it forwards values, logs
 * misses and stops the program on a request for destruction.
 */
#include "basic/find.h"

#include "basic/basic.h"
#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/log.h"

namespace basic {

driverbottom::VerbCommand* NewFindCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<FindCommandHandler>(tools, "Find: <class-identifier> [instance-name]");
}

driverbottom::Interpreter* FindAction::AddAdverb(driverbottom::Adverb* adverb, const driverbottom::Tokens& tokens) {
  tools->Reporter()->Reportf(ColumnOf(adverb), "find cannot handle %s\n", {adverb->Name()});
  return drivertop::NewDisallowInnerScope(*tools->Core);
}

void FindAction::Completed() {
  errorsink::ErrorRepI* reporter = tools->Reporter();
  // Stays silent if the reporter already holds errors, so a missing name is not reported on top of
  // them.
  if (!reporter->HasErrors() && named == nullptr) reporter->ReportAtf(loc, "Find requires a name to be defined");
}

// The properties are resolved before the kind sees them, as ensure and coin do: a kind that
// evaluates a property naming a variable then reads the variable instead of stopping the
// program on an unresolved reference.
driverbottom::BindingRequirement FindAction::Resolve(driverbottom::Resolver& resolver) {
  driverbottom::Value found = resolveClass(resolver);
  auto* blank = found.As<corebottom::Blank>();
  if (blank == nullptr) {
    utils::Logf("could not make %T a Blank", {found});
    return driverbottom::ERROR_OCCURRED;
  }
  resolveProps(resolver);
  resolved = blank;
  // The identity is placed at the name when there is one, otherwise at the line itself.
  coinId = tools->Storage()->NewObjId(nameLoc());
  coin = blank->Find(tools, loc, coinId, nameText(), props);
  return driverbottom::MUST_BE_BOUND;
}

void FindAction::DetermineInitialState(corebottom::ValuePresenter* presenter) {
  // The coin is still null if the class did not resolve to a Blank; nothing is presented then.
  if (coin == nullptr) return;
  coin->DetermineInitialState(driverbottom::New<findPres>(tools, named, presenter));
}

std::string FindAction::ShortDescription() { return utils::Sprintf("Find[%s: %s]", {what->Id(), nameText()}); }

void FindAction::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("FindAction");
  writer.AttrsWhere(this);
  dumpClassAndName(writer, resolved != nullptr, resolved == nullptr ? "" : resolved->ShortDescription());
  if (!props.empty()) {
    writer.Indent();
    for (const corebottom::Property& p : props) writer.IndPrintf("%s <- %s\n", {p.Name->String(), p.Value->String()});
    writer.UnIndent();
  }
  writer.EndAttrs();
}

void findPres::NotFound() { utils::Logf("could not find %s\n", {named == nullptr ? std::string() : named->Text()}); }

void findPres::Present(const driverbottom::Value& value) { parent->Present(value); }

void findPres::WantDestruction(const driverbottom::Location*) { utils::Stop("surely that's an error in find?"); }

}  // namespace basic
