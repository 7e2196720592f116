// One remote machine's release operations (place/machine.h, "Releases"): the helper's examine,
// releases, switch and check steps.
#include "place/remote_machine.h"
#include "release/layout.h"
#include "remote/steps.h"

namespace local {

ReleaseRoot RemoteMachine::ExamineReleases(const std::string& root) {
  ReleaseRoot found;
  std::vector<Entry> entries = ExamineEach(
      {root, root + "/" + release::kCurrentLink, root + "/" + release::kReleasesDir});
  found.root = entries[0];
  found.current = entries[1];
  found.releases = entries[2];
  for (const Entry& e : entries)
    if (found.error.empty() && !e.error.empty()) found.error = e.error;
  if (!found.error.empty() || found.releases.kind != Entry::Kind::Directory) return found;
  found.names = remote::ListReleases(connection(), root, found.error);
  return found;
}

Done RemoteMachine::SwitchRelease(const std::string& root, const std::string& name) {
  remote::StepResult r = remote::SwitchRelease(connection(), root, name);
  Done done;
  for (const std::string& change : r.changes) done.Change(change, corebottom::PathChange::CHANGED, "");
  done.error = r.error;
  return done;
}

CheckRun RemoteMachine::RunCheck(const std::vector<std::string>& argv, int seconds) {
  remote::CheckResult r = remote::RunCheck(connection(), argv, seconds);
  CheckRun run;
  run.status = r.status;
  run.timedOut = r.status == 124;
  run.output = r.output;
  run.error = r.error;
  return run;
}

}  // namespace local
