/*
 * Turns an ensure line into a resource minted by its kind and forwards the later phases to it.
 * Adverbs and properties are gathered while the script is read, Completed checks that the line is
 * whole, and Resolve hands the gathered parts to the kind's Mint. What Mint answers is kept in
 * ens, which every phase after that goes through.
 */
#include "basic/ensure.h"

#include "basic/basic.h"
#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/closest.h"
#include "morvel/utils/log.h"

namespace basic {

driverbottom::VerbCommand* NewEnsureCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<EnsureCommandHandler>(tools, "ensure: <class-identifier> [instance-name]");
}

driverbottom::Interpreter* EnsureAction::AddAdverb(driverbottom::Adverb* adverb, const driverbottom::Tokens& tokens) {
  std::string name = adverb->Name();
  if (name == "destroy") {
    // Tokens after the adverb are not looked at. The adverb itself is kept, not a flag, because
    // its location is passed on with the destruction request.
    markDestroy = adverb;
  } else if (name == "teardown") {
    return addTearDown(adverb, tokens);
  } else {
    tools->Reporter()->ReportAtf(adverb->Loc(), "there is no adverb %s", {name});
    // The script's reader gets the short report above; the log line adds the location and the
    // closest known adverb.
    utils::Logf("%s: there is no adverb %s: %s\n",
                {adverb->Loc()->String(), name, utils::DidYouMean(name, {"destroy", "teardown"}, "adverbs of ensure")});
  }
  // Neither adverb takes nested lines, so each path through here answers an interpreter that
  // refuses an inner scope.
  return drivertop::NewDisallowInnerScope(*tools->Core);
}

// A bad teardown line is a script error: it is reported at the offending token and the line
// is dropped, so reading goes on and the run fails after reading.
driverbottom::Interpreter* EnsureAction::addTearDown(driverbottom::Adverb* adverb, const driverbottom::Tokens& tokens) {
  errorsink::ErrorRepI* reporter = tools->Reporter();
  if (teardown != nullptr) {
    reporter->ReportAtf(adverb->Loc(), "duplicate teardown");
  } else if (tokens.size() != 1) {
    // With surplus tokens the second one is blamed; with none there is just the adverb to point
    // at.
    reporter->ReportAtf(tokens.size() > 1 ? tokens[1]->Loc() : adverb->Loc(), "invalid tokens");
  } else if (auto* mode = driverbottom::Cast<driverbottom::Identifier>(tokens[0])) {
    teardown = driverbottom::New<MyTearDown>(mode->Id());
  } else {
    reporter->ReportAtf(tokens[0]->Loc(), "invalid tokens");
  }
  return drivertop::NewDisallowInnerScope(*tools->Core);
}

void EnsureAction::Completed() {
  errorsink::ErrorRepI* reporter = tools->Reporter();
  // After an earlier error a missing name or teardown may only be a result of it, so nothing more
  // is reported.
  if (reporter->HasErrors()) return;
  if (named == nullptr) reporter->ReportAtf(loc, "ensure requires a name to be defined");
  // Checked separately from the name, so a line lacking both gets two reports in one run.
  if (teardown == nullptr) reporter->ReportAtf(loc, "ensure requires a teardown strategy to be declared");
}

driverbottom::BindingRequirement EnsureAction::Resolve(driverbottom::Resolver& resolver) {
  driverbottom::Value found = resolveClass(resolver);
  auto* blank = found.As<corebottom::Blank>();
  // Covers an absent class as well as one of the wrong type: As answers null for both, and the log
  // shows <nil> for the first.
  if (blank == nullptr) {
    utils::Logf("could not make %T a Blank", {found});
    return driverbottom::ERROR_OCCURRED;
  }
  resolveProps(resolver);
  resolved = blank;
  // The id is located at the instance name, so it is taken only once the class is known to be
  // usable.
  corebottom::CoinId* id = tools->Storage()->NewObjId(nameLoc());
  // Needs the resolved props and the new id, hence its place last. teardown is null if the line
  // declared none, which Completed reports unless errors came before.
  ens = blank->Mint(tools, loc, id, nameText(), props, teardown);
  return driverbottom::MAY_BE_BOUND;
}

// The phases forward to what the kind minted; an action whose resolution failed has nothing
// to forward to and does nothing.
corebottom::CoinId* EnsureAction::CoinId() { return ens == nullptr ? nullptr : ens->CoinId(); }

void EnsureAction::DetermineInitialState(corebottom::ValuePresenter* presenter) {
  if (ens != nullptr) ens->DetermineInitialState(presenter);
  // Follows the kind's own presentation, so the presenter sees the found state first and the
  // request second.
  if (markDestroy != nullptr) presenter->WantDestruction(markDestroy->Loc());
}

void EnsureAction::DetermineDesiredState(corebottom::ValuePresenter* presenter) {
  if (ens != nullptr) ens->DetermineDesiredState(presenter);
}

void EnsureAction::UpdateReality() {
  if (ens != nullptr) ens->UpdateReality();
}

void EnsureAction::TearDown() {
  if (ens != nullptr) ens->TearDown();
}

std::vector<corebottom::PlanEntry> EnsureAction::Plan(const corebottom::PlanQuestion& question) {
  if (ens == nullptr) return {};
  // One entry per line: PlanMinted is given the minted object with the class, name and location
  // the line was written with.
  return {corebottom::PlanMinted(ens, What(), nameText(), loc, question)};
}

std::string EnsureAction::ShortDescription() { return utils::Sprintf("Ensure[%s: %s]", {what->Id(), nameText()}); }

void EnsureAction::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("EnsureAction");
  writer.AttrsWhere(this);
  dumpClassAndName(writer, resolved != nullptr, resolved == nullptr ? "" : resolved->ShortDescription());
  if (!props.empty()) {
    writer.IndPrintf("additional properties:\n");
    writer.Indent();
    // NestedAttr prints each value as a block of its own under the property's name.
    for (const corebottom::Property& p : sortedProps()) writer.NestedAttr(p.Name->Id(), p.Value);
    writer.UnIndent();
  }
  writer.EndAttrs();
}

}  // namespace basic
