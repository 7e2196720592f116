#include "fleet.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <semaphore>

#include "limit.h"
#include "morvel/utils/log.h"
#include "morvel/utils/printable.h"
#include "morvel/utils/secrets.h"
#include "morvel/utils/signals.h"
#include "ostrel/corebottom/record.h"
#include "run.h"

namespace remote {

namespace {

FleetState& Fleet() { return local::RunState::This().fleet; }

// The bound for group: --parallel when given, else DefaultBound.
int Bound(const Group* group) {
  const int* parallel = Fleet().parallel;
  return parallel != nullptr && *parallel > 0 ? *parallel : DefaultBound(group->Machines().size());
}

void Fail(Machine& m, const std::string& reason) {
  m.failed = true;
  m.failure = reason;
  utils::Logf("local: %s: %s", {m.connection.Name(), reason});
}

}  // namespace

int DefaultBound(size_t machines) {
  return static_cast<int>(std::min(std::max<size_t>(machines, 1), static_cast<size_t>(kDefaultParallel)));
}

void FanOut(Group* group, const std::function<void(size_t, Connection&)>& work) {
  utils::StopIfSignalled();  // no step starts once a stop signal came
  const auto& machines = group->Machines();
  // The machines not yet connected come first, so that their masters all start at once.
  std::vector<size_t> live, connected;
  for (size_t i = 0; i < machines.size(); i++)
    if (!machines[i]->failed) (machines[i]->connection.Attempted() ? connected : live).push_back(i);
  const size_t unconnected = live.size();
  live.insert(live.end(), connected.begin(), connected.end());
  // A machine's work starts as soon as its own master is up (or has failed, which the work then
  // answers as it would have), not when every master is; the work itself runs within the bound.
  const int bound = Bound(group);
  std::counting_semaphore<> slots(bound);
  ForEachBounded(live.size(), std::max(bound, DefaultBound(unconnected)), [&](size_t n) {
    Machine& m = *machines[live[n]];
    if (!m.connection.Attempted()) m.connection.Open();
    slots.acquire();
    auto start = std::chrono::steady_clock::now();
    work(live[n], m.connection);
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    slots.release();
  });
}

namespace {

// Tells the run record (when one is kept) what the step did on each machine, as line.
void Record(int line, Group* group, const std::vector<std::optional<StepResult>>& results) {
  corebottom::RunRecorder* recorder = corebottom::Recorder();
  if (recorder == nullptr || line < 0) return;
  const auto& machines = group->Machines();
  for (size_t i = 0; i < results.size() && i < machines.size(); i++)
    if (results[i])
      recorder->Machine(line, {machines[i]->connection.Name(), results[i]->changes, results[i]->error,
                               machines[i]->seconds});
}

// Report, for the run record's line recordLine.
void ReportFor(Group* group, std::vector<std::optional<StepResult>> results, int recordLine) {
  const auto& machines = group->Machines();
  if (int signal = utils::StopSignal()) {
    // Its children were ended (or never started): that is why they failed.
    for (std::optional<StepResult>& r : results)
      if (r && !r->error.empty())
        r->error = std::string("stopped by ") + utils::StopSignalName(signal) + " (" + r->error + ")";
  }
  for (size_t i = 0; i < results.size() && i < machines.size(); i++) {
    if (!results[i]) continue;
    Machine& m = *machines[i];
    for (const std::string& note : results[i]->notes) utils::Logf("local: %s: %s", {m.connection.Name(), note});
    for (const std::string& change : results[i]->changes) {
      utils::Logf("local: %s: %s", {m.connection.Name(), change});
      m.changed = true;
    }
    if (!results[i]->error.empty()) Fail(m, results[i]->error);
  }
  Record(recordLine, group, results);
  // A stop signal ended the children of this line (what they did is logged above): the run
  // stops here, before the next line.
  utils::StopIfSignalled();
}

}  // namespace

void Report(Group* group, std::vector<std::optional<StepResult>> results) {
  ReportFor(group, std::move(results), corebottom::RecordedLine());
}

Group::Group(std::string name, const std::vector<std::string>& addresses, const HostSettings& settings)
    : name_(std::move(name)) {
  key_ = name_ + "\n" + settings.user + "\n" + std::to_string(settings.port) + "\n" + settings.identity + "\n" +
         settings.knownHosts;
  for (const std::string& a : addresses) {
    key_ += "\n" + a;
    machines_.push_back(std::make_unique<Machine>(name_, a, settings));
  }
}

Group* ObtainGroup(const std::string& name, const std::vector<std::string>& listed, const HostSettings& settings,
                   const int* parallel) {
  const std::vector<std::string> addresses = LimitGroup(name, listed);  // the machines --limit keeps
  FleetState& r = Fleet();
  r.parallel = parallel;
  Group candidate(name, {}, settings);
  std::string key = candidate.Key();
  for (const std::string& a : addresses) key += "\n" + a;
  for (const auto& g : r.groups)
    if (g->Key() == key) return g.get();
  r.groups.push_back(std::make_unique<Group>(name, addresses, settings));
  return r.groups.back().get();
}

void OnEveryMachine(Group* group, const std::function<StepResult(Connection&)>& step) {
  SendPendingPour();
  Report(group, AskEveryMachine<StepResult>(group, step));
}

std::string NewStageFolder(const std::string& root, std::string& error) {
  const std::string dir = ControlDir();
  std::string stage = dir + "/stage" + std::to_string(++Fleet().stages);
  if (dir.empty() || ::mkdir(stage.c_str(), 0700) != 0) {
    error = "local: cannot make a staging folder for " + root;
    return "";
  }
  return stage;
}

PendingPour* BeginPour(Group* group, const std::string& root, bool fixedMode, unsigned mode, std::string& error) {
  (void)error;
  SendPendingPour();
  FleetState& r = Fleet();
  r.pending = std::make_unique<PendingPour>();
  r.pending->group = group;
  r.pending->tree.root = root;
  r.pending->tree.fixedMode = fixedMode;
  r.pending->tree.mode = mode;
  r.pending->recordLine = corebottom::RecordedLine();
  return r.pending.get();
}

void SendPendingPour() {
  FleetState& r = Fleet();
  if (r.pending == nullptr) return;
  std::unique_ptr<PendingPour> pour = std::move(r.pending);
  if (pour->settle) pour->settle();
  const PourTree& tree = pour->tree;
  ReportFor(pour->group, AskEveryMachine<StepResult>(pour->group, [&](Connection& c) {
    PourResult p = Pour(c, tree);
    for (const auto& m : pour->group->Machines())
      if (&m->connection == &c) m->filesWritten += p.written + static_cast<int>(p.removed.size());
    if (corebottom::RunRecorder* recorder = corebottom::Recorder(); recorder != nullptr && pour->recordLine >= 0)
      recorder->Machine(pour->recordLine, {c.Name(), {}, "", 0, true, static_cast<int64_t>(p.written),
                                           static_cast<int64_t>(p.unchanged), static_cast<int64_t>(p.bytes)});
    StepResult s;
    s.error = p.error;
    for (const std::string& path : p.leftovers) s.changes.push_back("removed " + path + ", left behind by an interrupted run");
    if (!p.error.empty() && p.written == 0) return s;
    // Every machine says what the pour did, as the local destination does; it is a change
    // only when something was written or a mode was set.
    for (const std::string& path : p.modesSet) {
      char mode[8];
      std::snprintf(mode, sizeof mode, "%04o", tree.mode & 07777);
      s.changes.push_back("set the mode of " + path + " to " + mode);
    }
    for (const std::string& path : p.ownersSet) {
      if (!tree.owner.empty()) s.changes.push_back("set the owner of " + path + " to " + tree.owner);
      if (!tree.group.empty()) s.changes.push_back("set the group of " + path + " to " + tree.group);
    }
    std::string line = "copied into " + tree.root + ": " + std::to_string(p.written) + " written, " +
                       std::to_string(p.unchanged) + " unchanged, " + std::to_string(p.bytes) + " bytes";
    (p.written > 0 ? s.changes : s.notes).push_back(line);
    if (tree.prune) {
      std::string pruned = "pruned " + tree.root + ": " + std::to_string(p.removed.size()) + " entries removed";
      (p.removed.empty() ? s.notes : s.changes).push_back(pruned);
    }
    return s;
  }), pour->recordLine);
  // Only a folder the pour made goes: tree.source is otherwise the source tree itself.
  std::error_code ignored;
  if (!pour->stage.empty()) std::filesystem::remove_all(pour->stage, ignored);
}

std::vector<std::string> Summary() {
  std::vector<std::string> lines;
  for (const auto& g : Fleet().groups)
    for (const auto& m : g->Machines())
      // One line each, whatever the failure quotes (a path, what the machine answered).
      lines.push_back(utils::Printable("fleet: " + m->connection.Name() + ": " +
                                       (m->failed    ? "failed: " + m->failure
                                        : m->changed ? "changed"
                                                     : "unchanged")));
  return lines;
}

void EndFleetOnStop() {
  Fleet().pending.reset();
  FinishRun(false);
}

void FinishRun(bool exitOnFailure) {
  FleetState& r = Fleet();
  SendPendingPour();
  std::vector<Machine*> all;
  for (const auto& g : r.groups)
    for (const auto& m : g->Machines()) all.push_back(m.get());
  ForEachBounded(all.size(), DefaultBound(all.size()), [&](size_t i) { all[i]->connection.Close(); });
  bool failed = false;
  for (Machine* m : all) failed = failed || m->failed;
  if (corebottom::RunRecorder* recorder = corebottom::Recorder())
    for (Machine* m : all)
      recorder->MachineSummary(m->connection.Name(), m->failed ? "failed" : m->changed ? "changed" : "unchanged", m->failure);
  utils::FlushStdout();
  for (const std::string& line : Summary()) std::printf("%s\n", utils::MaskSecrets(line).c_str());
  std::fflush(stdout);
  RemoveControlDir();
  r.groups.clear();
  if (int signal = utils::StopSignal(); signal != 0 && exitOnFailure) {
    // A stop signal during the exit: its status, whatever the machines did.
    if (corebottom::RunRecorder* recorder = corebottom::Recorder()) recorder->Finish(128 + signal);
    std::fflush(stderr);
    ::_exit(128 + signal);
  }
  if (failed && exitOnFailure) {
    if (corebottom::RunRecorder* recorder = corebottom::Recorder()) recorder->Finish(1);
    std::fflush(stderr);
    ::_exit(1);
  }
}

}  // namespace remote
