/*
 * Takes named targets from script to result. Deploy has the driver read the scripts, looks the
 * names up in the repository, and moves the found targets together through one storage mode before
 * the next begins. That mode is shared state: dumpCurrentSymbols reads it back to choose a writer,
 * so SetMode must come before a phase's calls and the dump after them.
 */
#include "morvel/deploy.h"

#include <map>

#include "morvel/testhelpers/testhelpers.h"
#include "morvel/utils/closest.h"
#include "morvel/utils/log.h"

namespace morvel {

namespace {

// The targets of the scripts, each with where it is defined.
class TargetLister : public driverbottom::RepositoryTraverser {
 public:
  void Visit(const driverbottom::SymbolName& name, driverbottom::Describable* definition) override {
    if (dynamic_cast<corebottom::Target*>(definition) == nullptr) return;
    // names feeds the closest-name search; where gives the place of definition for each match that
    // comes back.
    names.push_back(name);
    where[name] = definition->Loc()->String();
  }
  std::vector<std::string> names;
  std::map<std::string, std::string> where;
};

// The hint logged after "there is no target NAME": the targets it may have meant, with where
// they are defined, or the targets there are.
void LogTargetHint(driverbottom::Repository* repository, const std::string& name) {
  TargetLister targets;
  repository->Traverse(targets);
  std::vector<std::string> closest = utils::ClosestNames(name, targets.names);
  std::string hint;
  // Two matches give "did you mean web (PLACE) or wed (PLACE)", and the question mark is added
  // below.
  for (size_t i = 0; i < closest.size(); i++)
    hint += (i == 0 ? "did you mean " : " or ") + closest[i] + " (" + targets.where[closest[i]] + ")";
  hint = closest.empty() ? utils::DidYouMean(name, targets.names, "targets") : hint + "?";
  utils::Logf("there is no target %s: %s\n", {name, hint});
}

}  // namespace

MorvelImpl* NewMorvel(driverbottom::Driver* driver, corebottom::Tools* tools) {
  return driverbottom::New<MorvelImpl>(driver, tools);
}

driverbottom::Error MorvelImpl::Deploy(const std::vector<std::string>& targetNames) {
  auto* storage = tools_->Storage();
  if (!resolved_) {
    storage->SetMode(corebottom::RESOLVE_MODE);
    // resolved_ is set only after DoStuff succeeds, so after a failed read the next Deploy reads
    // again instead of going on with half-read scripts.
    if (auto error = driver_->DoStuff()) return error;
    resolved_ = true;
    dumpCurrentSymbols();
  }
  found named = findTargets(targetNames);
  if (named.error) return named.error;

  storage->SetMode(corebottom::DETERMINE_INITIAL_MODE);
  for (auto* target : named.targets) target->DetermineInitialState();
  dumpCurrentSymbols();
  corebottom::StopOnUnmatchedLimit(tools_);

  storage->SetMode(corebottom::DETERMINE_DESIRED_MODE);
  for (auto* target : named.targets) target->DetermineDesiredState();
  dumpCurrentSymbols();

  // Checked after both model phases, so a target that fails in the first still goes through the
  // second, and one target's error holds back the last phase for all of them.
  if (tools_->Reporter()->HasErrors())
    return driverbottom::Error::New("errors building model ... NOT UPDATING REALITY");

  if (tools_->Options->Plan || tools_->Options->Check) {
    // plan_ grows across calls: deploying web and then api leaves two entries. The return comes
    // before any further SetMode, so PlanTarget runs in the desired-state mode.
    plan_.TearDown = tools_->Options->TearDown;
    for (auto* target : named.targets) plan_.Targets.push_back(plan::PlanTarget(tools_, target));
    return {};
  }

  if (tools_->Options->TearDown) {
    storage->SetMode(corebottom::TEARDOWN_MODE);
    for (auto* target : named.targets) target->TearDown();
  } else {
    storage->SetMode(corebottom::UPDATE_REALITY_MODE);
    for (auto* target : named.targets) target->UpdateReality();
  }
  dumpCurrentSymbols();
  return {};
}

MorvelImpl::found MorvelImpl::findTargets(const std::vector<std::string>& names) {
  found result;
  bool missing = false;
  for (const auto& name : names) {
    // The cast gives null both for an unknown name and for a top-level form that is not a target.
    auto* target = dynamic_cast<corebottom::Target*>(tools_->Repository()->FindTop(name));
    if (target != nullptr) {
      result.targets.push_back(target);
      continue;
    }
    std::string msg = utils::Sprintf("there is no target %s\n", {name});
    driver_->UserError(msg);
    LogTargetHint(tools_->Repository(), name);
    if (!missing) result.error = driverbottom::UserError(msg);
    missing = true;
  }
  // One missing name empties the list, so a partial set of targets is not handed back beside the
  // error.
  if (missing) result.targets.clear();
  return result;
}

void MorvelImpl::dumpCurrentSymbols() {
  driverbottom::Value provided = tools_->Recall()->ObtainDriver("testhelpers.TestStorer");
  auto* storer = provided.As<testhelpers::TestStorer>();
  // An absent storer just means no export; one of the wrong type stops the run.
  if (!provided.IsAbsent() && storer == nullptr) utils::Stop("if present, TestStorer must be a TestStorer");
  int mode = tools_->Storage()->CurrentMode();
  if (storer != nullptr) tools_->Storage()->ExportSymbolsTo(*storer->GetWriter(mode));
}

}  // namespace morvel
