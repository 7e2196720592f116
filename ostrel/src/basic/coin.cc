/*
 * Carries a coin line from its tokens to a stored value. Resolve looks the class up, resolves the
 * properties and has the kind mint a creator; Create later runs that creator through a presenter
 * that files the value under the creator's id. DumpTo works on either side of Resolve, since it
 * picks its text by whether a kind was found.
 */
#include "basic/coin.h"

#include "basic/basic.h"
#include "morvel/drivertop/drivertop.h"
#include "morvel/utils/log.h"
#include "vars/vars.h"

namespace basic {

driverbottom::VerbCommand* NewMemoryCoinCommandHandler(corebottom::Tools* tools) {
  return driverbottom::New<MemoryCoinCommandHandler>(tools, "coin: <class-identifier> [instance-name]");
}

// coin takes no adverbs; the line is dropped without a report.
driverbottom::Interpreter* MemoryCoinAction::AddAdverb(driverbottom::Adverb*, const driverbottom::Tokens&) {
  return drivertop::NewDisallowInnerScope(*tools->Core);
}

void MemoryCoinAction::Completed() {
  errorsink::ErrorRepI* reporter = tools->Reporter();
  if (!reporter->HasErrors() && named == nullptr) reporter->ReportAtf(loc, "ensure requires a name to be defined");
}

// Both failure paths return before NewObjId, so a line that cannot resolve takes no id and leaves
// coin null.
driverbottom::BindingRequirement MemoryCoinAction::Resolve(driverbottom::Resolver& resolver) {
  driverbottom::Value found = resolveClass(resolver);
  if (found.IsAbsent()) return driverbottom::ERROR_OCCURRED;  // the resolver has reported
  auto* kind = found.As<corebottom::MemoryCoin>();
  if (kind == nullptr) {
    utils::Logf("could not make %T a MemoryCoin", {found});
    return driverbottom::ERROR_OCCURRED;
  }
  // Must come before Mint, which is handed props and may read their values.
  resolveProps(resolver);
  resolved = kind;
  corebottom::CoinId* id = tools->Storage()->NewObjId(nameLoc());
  coin = kind->Mint(tools, loc, id, nameText(), props);
  return driverbottom::MUST_BE_BOUND;
}

void MemoryCoinAction::Create(corebottom::ValuePresenter* presenter) {
  // Null when Resolve failed or has not run; there is then nothing to create.
  if (coin == nullptr) return;
  coin->Create(vars::NewCoinPresenter(tools, coin->CoinId(), presenter));
}

std::string MemoryCoinAction::ShortDescription() { return utils::Sprintf("Ensure[%s: %s]", {what->Id(), nameText()}); }

void MemoryCoinAction::DumpTo(driverbottom::IndentWriter& writer) {
  writer.Intro("MemoryCoinAction");
  writer.AttrsWhere(this);
  dumpClassAndName(writer, resolved != nullptr, resolved == nullptr ? "" : resolved->ShortDescription());
  if (!props.empty()) {
    writer.IndPrintf("additional properties:\n");
    writer.Indent();
    // Sorted by name, so lines written b then a print as a, b.
    for (const corebottom::Property& p : sortedProps()) {
      writer.IndPrintf("%s <- %s\n", {p.Name->Id(), p.Value->String()});
    }
    writer.UnIndent();
  }
  writer.EndAttrs();
}

}  // namespace basic
