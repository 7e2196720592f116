// Place::ActAtOnce (place.h): Act's fan-out without the --parallel bound.
#include "morvel/utils/log.h"
#include "morvel/utils/signals.h"
#include "place/line_changes.h"
#include "place/place.h"
#include "remote/parallel.h"

namespace local {

void Place::ActAtOnce(const std::function<Done(Machine&)>& act, LineChanges* changes) {
  if (group_ == nullptr) return Act(act, changes);
  remote::SendPendingPour();
  utils::StopIfSignalled();  // no step starts once a stop signal came
  std::vector<size_t> live;
  for (size_t i = 0; i < Count(); i++)
    if (!Failed(i)) live.push_back(i);
  std::vector<std::optional<Done>> done(Count());
  remote::ForEachBounded(live.size(), static_cast<int>(live.size()), [&](size_t n) { done[live[n]] = act(*machines_[live[n]]); });
  if (changes != nullptr)
    for (size_t i = 0; i < Count(); i++)
      if (done[i] && done[i]->Changed()) changes->Changed(i);
  // Reported as Act reports a group's answers.
  std::vector<std::optional<remote::StepResult>> results(Count());
  for (size_t i = 0; i < Count(); i++) {
    if (!done[i]) continue;
    remote::StepResult& r = results[i].emplace();
    r.error = done[i]->error;
    for (const Done::Line& line : done[i]->lines) (line.IsChange() ? r.changes : r.notes).push_back(line.text);
  }
  remote::Report(group_, std::move(results));
}

}  // namespace local
