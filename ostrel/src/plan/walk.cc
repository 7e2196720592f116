#include <algorithm>

#include "basic/show.h"
#include "morvel/utils/format.h"
#include "plan/plan.h"
#include "target/target.h"
#include "vars/vars.h"

namespace plan {

namespace {

using corebottom::PlanAction;

// The entries of one action, the target's step for it being current.
std::vector<corebottom::PlanEntry> planAction(corebottom::Tools* tools, corebottom::Action* action) {
  auto* shifter = dynamic_cast<corebottom::RealityShifter*>(action);
  if (shifter == nullptr) return {};  // the last phase changes nothing for it (a find looks again at most)
  driverbottom::Object* inner = action;
  if (auto* assign = dynamic_cast<vars::DoAssign*>(action)) inner = assign->Nested();
  // An assignment passes the last phase on only to an action that takes part in it.
  if (dynamic_cast<corebottom::RealityShifter*>(inner) == nullptr) return {};
  // A rollback leaves every line but those that switch back as it is (target.h).
  if (tools->Options->Rollback && !target::InRollback(action)) return {};
  // show writes to the run's own log, never to the world.
  if (dynamic_cast<basic::ShowAction*>(inner) != nullptr) return {};

  corebottom::PlanQuestion question;
  question.TearDown = tools->Options->TearDown || (tools->Options->Destroy && shifter->ShouldDestroy());
  question.Diff = tools->Options->Diff;
  if (auto* provider = dynamic_cast<corebottom::CoinProvider*>(inner)) {
    driverbottom::RuntimeStorage* storage = tools->Storage();
    if (corebottom::CoinId* id = provider->CoinId()) {
      if (storage->HasCoin(id, corebottom::DETERMINE_INITIAL_MODE))
        question.Initial = storage->GetCoin(id, corebottom::DETERMINE_INITIAL_MODE);
      if (storage->HasCoin(id, corebottom::DETERMINE_DESIRED_MODE))
        question.Desired = storage->GetCoin(id, corebottom::DETERMINE_DESIRED_MODE);
    }
  }
  if (auto* planned = dynamic_cast<corebottom::PlannedAction*>(inner)) return planned->Plan(question);
  // Something else would run in the last phase: say so, without claiming what it does.
  auto* described = dynamic_cast<driverbottom::Describable*>(inner);
  if (described == nullptr) return {corebottom::PlanEntry{"action", "", nullptr, false, {}}};
  return {corebottom::PlanEntry{described->ShortDescription(), "", described->Loc(), false, {}}};
}

}  // namespace

TargetPlan PlanTarget(corebottom::Tools* tools, corebottom::Target* target) {
  TargetPlan result{target->String(), {}};
  auto* core = dynamic_cast<target::CoreTarget*>(target);
  if (core == nullptr) {
    result.Entries.push_back({"target", target->String(), target->Loc(), false, {}});
    return result;
  }
  const std::vector<corebottom::Action*> actions = core->Actions();  // a copy: the target keeps them in its offers
  std::vector<size_t> order;
  for (size_t k = 0; k < actions.size(); k++) order.push_back(k);
  if (tools->Options->TearDown) std::reverse(order.begin(), order.end());
  for (size_t k : order) {
    tools->Storage()->SetStepName(utils::Sprintf("%s-%d", {target->String(), static_cast<int64_t>(k)}));
    for (auto& entry : planAction(tools, actions[k])) result.Entries.push_back(std::move(entry));
  }
  return result;
}

Counts Plan::Count() const {
  Counts counts;
  for (const TargetPlan& target : Targets) {
    for (const corebottom::PlanEntry& entry : target.Entries) {
      if (!entry.Described) {
        counts.Undescribed++;
        continue;
      }
      switch (entry.Change.Action) {
        case PlanAction::CREATE:
          counts.Create++;
          break;
        case PlanAction::CHANGE:
          counts.Change++;
          break;
        case PlanAction::REMOVE:
          counts.Remove++;
          break;
        case PlanAction::UNCHANGED:
          counts.Unchanged++;
          break;
      }
    }
  }
  return counts;
}

std::string Position(const driverbottom::Location* loc) {
  if (loc == nullptr || loc->Line == nullptr) return "";
  std::string file = loc->Line->File == nullptr ? "" : loc->Line->File->File;
  size_t slash = file.rfind('/');
  if (slash != std::string::npos) file = file.substr(slash + 1);
  return utils::Sprintf("%s:%d", {file, static_cast<int64_t>(loc->Line->Line)});
}

}  // namespace plan
