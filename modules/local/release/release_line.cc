/*
 * Switches a group of machines, or just this one, to a new or earlier release together, and sends
 * them back when a machine or the check fails. Examine records in held_ what each machine has, one
 * entry per machine index; the other steps work from that record, so it has to be filled first.
 * For a new release Prepare comes first, then the pour, then SwitchAll; RollBack goes straight
 * from the record to the switch. The plan methods make the same choices from the same record
 * without acting on a machine.
 */
#include "release/release_line.h"

#include <time.h>

#include <sstream>

#include "morvel/utils/log.h"

namespace local::release {

namespace {

using corebottom::PlanAction;

// Adds what from did to into; false when from failed (into then has its error).
bool Append(Done& into, Done from) {
  // The lines are taken over even when from failed, so the report still shows what was done before
  // the error. The error is replaced, not kept: appending a success after a failure would clear
  // it, so callers stop at the first false.
  for (Done::Line& line : from.lines) into.lines.push_back(std::move(line));
  into.error = std::move(from.error);
  return into.error.empty();
}

std::string Joined(const std::vector<std::string>& words, const char* sep) {
  std::string text;
  // The separator goes in only once text holds something: "a" and "b" with ", " give "a, b", and
  // one word gets none.
  for (const std::string& w : words) text += (text.empty() ? "" : sep) + w;
  return text;
}

// The last lines of a check's output (at most 20), for its report.
std::vector<std::string> LastLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  if (lines.size() > 20) lines.erase(lines.begin(), lines.end() - 20);
  return lines;
}

const char* KindName(Entry::Kind kind) {
  switch (kind) {
    case Entry::Kind::Directory: return "a directory";
    case Entry::Kind::File: return "a file";
    case Entry::Kind::Link: return "a symbolic link";
    case Entry::Kind::Other: return "neither a file nor a directory";
    case Entry::Kind::Missing: break;
  }
  return "missing";
}

}  // namespace

// Judges from the outside in: the machine's own error, ROOT, ROOT/releases, then the link. A
// missing directory passes because Prepare makes it, and a missing link passes because the first
// switch makes it. The first fault found is the one told.
std::string Line::Refusal(const ReleaseRoot& found) const {
  if (!found.error.empty()) return found.error;
  if (found.root.kind != Entry::Kind::Missing && found.root.kind != Entry::Kind::Directory)
    return root_ + " exists and is not a directory";
  if (found.releases.kind != Entry::Kind::Missing && found.releases.kind != Entry::Kind::Directory)
    return root_ + "/" + kReleasesDir + " exists and is not a directory";
  const std::string current = root_ + "/" + kCurrentLink;
  if (found.current.kind == Entry::Kind::Missing) return "";
  if (found.current.kind != Entry::Kind::Link)
    return current + " is " + KindName(found.current.kind) + ", not a symbolic link to a release; nothing is changed";
  // Only the form of the target is judged here; whether the release exists is looked up in the
  // listed names below.
  std::optional<std::string> release = ReleaseOfTarget(found.current.target);
  if (!release)
    return current + " points to " + found.current.target + ", not to a release in " + root_ + "/" + kReleasesDir +
           "; nothing is changed";
  bool there = false;
  for (const std::string& name : found.names) there = there || name == *release;
  if (!there) return current + " points to " + found.current.target + ", which is not a directory; nothing is changed";
  return "";
}

const std::vector<std::optional<Held>>& Line::Examine(const Place::Refusal& refuse) {
  auto found = place_->Examine<ReleaseRoot>([&](Machine& m) { return m.ExamineReleases(root_); },
                                            [&](const ReleaseRoot& r) { return Refusal(r); }, refuse);
  // Every entry is reset, so nothing from an earlier examination survives. The reference returned
  // is to held_ itself: a caller that keeps it sees the new content after Prepare examines again.
  held_.assign(found.size(), std::nullopt);
  for (size_t i = 0; i < found.size(); i++) {
    // A machine without an answer keeps an absent entry, which differs from an entry whose current
    // is absent: that machine answered and has no live release.
    if (!found[i]) continue;
    Held& h = held_[i].emplace();
    if (found[i]->current.kind == Entry::Kind::Link) h.current = ReleaseOfTarget(found[i]->current.target);
    h.releases = SortReleases(found[i]->names);
    h.rootMissing = found[i]->root.kind == Entry::Kind::Missing;
    h.releasesMissing = found[i]->releases.kind == Entry::Kind::Missing;
  }
  return held_;
}

// The id is chosen at the first call and stays the same for the run, so the pour, the switch and
// the clean-up speak of one directory. The ids of all machines are pooled, because one id must be
// later than the releases of each. With 20270101-093005-999999 on one machine and a clock at
// 09:30:00 that day, the id is 20270101-093006-000000.
const std::string& Line::NewId() {
  if (!id_.empty()) return id_;
  std::vector<std::string> taken;
  for (const std::optional<Held>& h : held_) {
    if (!h) continue;
    taken.insert(taken.end(), h->releases.finished.begin(), h->releases.finished.end());
    // Unfinished ids count too, so that the new release cannot share its name with a leftover.
    taken.insert(taken.end(), h->releases.unfinished.begin(), h->releases.unfinished.end());
  }
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  // Nanoseconds are cut down to microseconds: 42999 gives 42.
  id_ = NewReleaseId(now.tv_sec, now.tv_nsec / 1000, taken);
  return id_;
}

std::optional<std::string> Line::CurrentOf(size_t i) const {
  // The bounds check lets this be asked before the first Examine, when held_ is still empty.
  if (i >= held_.size() || !held_[i]) return std::nullopt;
  return held_[i]->current;
}

// Does not return, and the callers rely on it: the code after a Stop runs only when there was
// nothing to stop for.
void Line::Stop(const std::string& why) const { utils::StopThroughLoggerf("local: Release %s: %s", {name_, why}); }

void Line::Prepare() {
  place_->Act([&](Machine& m) {
    Done done;
    // ROOT comes first, and ROOT/releases is tried only when that succeeded.
    if (Append(done, m.MakeDirectory(root_, false, 0))) Append(done, m.MakeDirectory(root_ + "/" + kReleasesDir, false, 0));
    return done;
  });
  // Examined again now that ROOT is there (and, here, locked for the run: no other run changes
  // it from now on).
  Examine({});
  // Called after the second examination, so that an id not chosen yet is later than what the
  // machines hold now, including the leftovers removed next.
  NewId();
  // What an interrupted run left is removed; what someone made by hand is never touched.
  place_->Act([&](Machine& m) {
    const size_t i = place_->IndexOf(m);
    Done done;
    if (!held_[i]) return done;
    // Ends at the first failure; going on would let the next success overwrite the error.
    for (const std::string& id : held_[i]->releases.unfinished)
      if (!Append(done, m.RemoveTree(UnfinishedPath(id), TreeRemoval::Delete))) break;
    return done;
  });
}

// Expects the release to be complete on every machine and NewId to have been called. Old releases
// are removed last, once the switch and the check have passed, because until then a machine may
// have to go back to one of them.
void Line::SwitchAll() {
  std::vector<std::string> failed;
  for (size_t i = 0; i < place_->Count(); i++)
    if (place_->Failed(i)) failed.push_back(place_->At(i).Name());
  if (!failed.empty())
    Stop("no machine was switched to releases/" + id_ + ": " + Joined(failed, ", ") + " failed before the switch");
  // previous is taken from the examination made before the switch; it is what SwitchBack restores.
  std::vector<std::optional<std::string>> previous(place_->Count()), to(place_->Count(), id_);
  for (size_t i = 0; i < place_->Count(); i++) previous[i] = CurrentOf(i);
  SwitchEach(to);
  for (size_t i = 0; i < place_->Count(); i++)
    if (place_->Failed(i)) failed.push_back(place_->At(i).Name());
  if (!failed.empty()) {
    // The machines are switched back before Stop, since nothing after Stop would run.
    SwitchBack(previous, true);
    Stop("the switch to releases/" + id_ + " failed on " + Joined(failed, ", ") +
         "; every other machine was switched back to the release it had");
  }
  CheckEach(previous, true);
  // Keep: the oldest finished releases beyond keep go; never the new one nor the one before it.
  place_->Act([&](Machine& m) {
    const size_t i = place_->IndexOf(m);
    Done done;
    if (!held_[i]) return done;
    // held_ dates from before the switch and lacks the new release, so its id is added. Being
    // later than the others, it keeps the list sorted at the end. With keep 2, releases 1, 2 and 3
    // held and 4 new, 1 and 2 are removed.
    std::vector<std::string> finished = held_[i]->releases.finished;
    finished.push_back(id_);
    for (const std::string& old : ReleasesBeyond(finished, id_, keep_))
      if (!Append(done, m.RemoveTree(ReleasePath(old), TreeRemoval::Delete))) break;
    return done;
  });
}

// Looks at every machine before touching one, so that a single message names all the obstacles and
// a stop leaves every link as it was.
void Line::RollBack() {
  std::vector<std::string> problems, failed;
  std::vector<std::optional<std::string>> previous(place_->Count()), to(place_->Count());
  for (size_t i = 0; i < place_->Count(); i++) {
    if (place_->Failed(i) || !held_[i]) {
      failed.push_back(place_->At(i).Name());
      continue;
    }
    const std::string where = place_->Group() != nullptr ? place_->At(i).Name() + ": " : "";
    if (!held_[i]->current) {
      problems.push_back(where + root_ + " has no current release to roll back from");
      continue;
    }
    std::optional<std::string> before = ReleaseBefore(held_[i]->releases.finished, *held_[i]->current);
    if (!before) {
      problems.push_back(where + "no finished release before releases/" + *held_[i]->current + " to roll back to");
      continue;
    }
    previous[i] = held_[i]->current;
    // Each machine gets its own target: two machines with different releases may go back to
    // different ones.
    to[i] = before;
  }
  if (!problems.empty()) Stop("cannot roll back: " + Joined(problems, "; "));
  if (!failed.empty()) Stop("no machine was rolled back: " + Joined(failed, ", ") + " failed before the switch");
  SwitchEach(to);
  for (size_t i = 0; i < place_->Count(); i++)
    if (place_->Failed(i)) failed.push_back(place_->At(i).Name());
  if (!failed.empty()) {
    // dropNew must be false: a rollback makes no release, and with id_ still empty
    // ReleasePath(id_) would name ROOT/releases/ itself.
    SwitchBack(previous, false);
    Stop("the rollback failed on " + Joined(failed, ", ") +
         "; every other machine was switched back to the release it had");
  }
  CheckEach(previous, false);
}

void Line::SwitchEach(const std::vector<std::optional<std::string>>& to) {
  // Every machine at once: the window between the first switch and the last is one step long.
  place_->ActAtOnce(
      [&](Machine& m) {
        const size_t i = place_->IndexOf(m);
        // An absent target yields an empty Done, which carries no error.
        return to[i] ? m.SwitchRelease(root_, *to[i]) : Done{};
      },
      changes_);
}

void Line::SwitchBack(const std::vector<std::optional<std::string>>& previous, bool dropNew) {
  place_->Act([&](Machine& m) {
    const size_t i = place_->IndexOf(m);
    // A machine that had no current release has none again.
    Done done = previous[i] ? m.SwitchRelease(root_, *previous[i]) : m.RemoveFile(root_ + "/" + kCurrentLink);
    // The new release is removed only after the link has left it; if switching back failed, the
    // link may still point there.
    if (done.error.empty() && dropNew) Append(done, m.RemoveTree(ReleasePath(id_), TreeRemoval::Delete));
    return done;
  });
}

// Returns only when there is no check or it passed on every machine; otherwise it switches back
// and stops.
void Line::CheckEach(const std::vector<std::optional<std::string>>& previous, bool dropNew) {
  if (check_.empty()) return;
  std::vector<std::string> failures;
  // No answer is refused here, as a check that ran and failed is still an answer; its status is
  // judged in the loop below.
  auto runs = place_->Examine<CheckRun>([&](Machine& m) { return m.RunCheck(check_, checkSeconds_); }, {},
                                        [&](const std::string& reason) { failures.push_back(reason); });
  for (size_t i = 0; i < runs.size(); i++) {
    if (place_->Failed(i) && !runs[i]) failures.push_back(place_->At(i).Name() + ": " + "the check could not run");
    if (!runs[i] || runs[i]->status == 0) continue;
    const std::string where = place_->Group() != nullptr ? place_->At(i).Name() + ": " : "";
    for (const std::string& line : LastLines(runs[i]->output))
      utils::Logf("local: Release %s: %scheck: %s", {name_, where, line});
    // A timeout is told as such, in place of the status.
    failures.push_back(where + (runs[i]->timedOut ? utils::Sprintf("the check did not end within %d s", {checkSeconds_})
                                                  : utils::Sprintf("the check exited with status %d", {runs[i]->status})));
  }
  if (failures.empty()) return;
  // One failure sends every machine back, also those whose check passed, so that the group stays
  // together.
  SwitchBack(previous, dropNew);
  Stop(Joined(failures, "; ") + "; every machine was switched back to the release it had");
}

corebottom::Change Line::PlanPrepare(size_t i, bool rollback, const corebottom::PlanQuestion& question) const {
  corebottom::Change change;
  if (!held_[i]) return change;
  const Held& h = *held_[i];
  if (rollback) {
    // A before that is present implies a current one, which is why h.current is dereferenced below
    // without another test.
    std::optional<std::string> before = h.current ? ReleaseBefore(h.releases.finished, *h.current) : std::nullopt;
    if (!before) {
      // A rollback that would stop is still marked as a change, so that its reason appears in the
      // plan.
      change.Action = PlanAction::CHANGE;
      change.Lists.push_back({"the rollback would stop with",
                              {h.current ? "no finished release before releases/" + *h.current + " to roll back to"
                                         : root_ + " has no current release to roll back from"},
                              1});
      return change;
    }
    change.Action = PlanAction::CHANGE;
    change.Fields.push_back({"current", CurrentTarget(*h.current), CurrentTarget(*before)});
    changes_->WouldChange(i);
    if (!check_.empty()) change.Lists.push_back({"check to run", {Joined(check_, " ")}, 1});
    return change;
  }
  corebottom::PlanList created{"directories to create", {}, 0};
  if (h.rootMissing) created.Add(root_, question.ListLimit);
  if (h.releasesMissing) created.Add(root_ + "/" + kReleasesDir, question.ListLimit);
  if (created.Total > 0) {
    // A missing ROOT makes this a creation; a missing ROOT/releases alone is a change to an
    // existing root.
    change.Action = h.rootMissing ? PlanAction::CREATE : PlanAction::CHANGE;
    if (h.rootMissing) change.Fields.push_back({"root", std::nullopt, root_});
    change.Lists.push_back(created);
  }
  corebottom::PlanList swept{"unfinished releases to remove", {}, 0};
  for (const std::string& id : h.releases.unfinished) swept.Add(UnfinishedPath(id), question.ListLimit);
  if (swept.Total > 0) {
    // A creation planned above is not lowered to a change.
    if (change.Action == PlanAction::UNCHANGED) change.Action = PlanAction::CHANGE;
    change.Lists.push_back(swept);
  }
  return change;
}

void Line::PlanSwitch(size_t i, corebottom::Change& change, const corebottom::PlanQuestion& question) {
  if (!held_[i]) return;
  const Held& h = *held_[i];
  // The id serves only to work out the removals below. The plan prints "(new)" instead, since the
  // id depends on the time of the run.
  const std::string id = NewId();
  changes_->WouldChange(i);
  change.Action = h.current ? PlanAction::CHANGE : PlanAction::CREATE;
  change.Fields.push_back(
      {"current", h.current ? std::optional<std::string>(CurrentTarget(*h.current)) : std::nullopt, "releases/(new)"});
  std::vector<std::string> finished = h.releases.finished;
  finished.push_back(id);
  corebottom::PlanList removed{utils::Sprintf("releases to remove (keep %d)", {keep_}), {}, 0};
  // The same choice as in SwitchAll, on the same list, so that the plan names what the run would
  // remove.
  for (const std::string& old : ReleasesBeyond(finished, id, keep_)) removed.Add(ReleasePath(old), question.ListLimit);
  if (removed.Total > 0) change.Lists.push_back(removed);
  if (!check_.empty()) change.Lists.push_back({"check to run", {Joined(check_, " ")}, 1});
}

}  // namespace local::release
