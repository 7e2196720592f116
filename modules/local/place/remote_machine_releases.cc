// One remote machine's release operations (place/machine.h, "Releases"): the helper's examine,
// releases, switch and check steps.
#include "place/remote_machine.h"
#include "release/layout.h"
#include "remote/steps.h"

namespace local {

// Copies the helper's answer field by field without testing for failure first, so a caller must
// read error before relying on the kinds or names.
ReleaseRoot RemoteMachine::ExamineReleases(const std::string& root) {
  remote::ReleasesLook look = remote::LookAtReleases(connection(), root);
  // Indexed by the helper's kind number, so the order here must match its numbering and a kind
  // must stay within 0 to 4: kind 3 gives Link.
  static constexpr Entry::Kind kKinds[] = {Entry::Kind::Missing, Entry::Kind::Directory, Entry::Kind::File,
                                           Entry::Kind::Link, Entry::Kind::Other};
  ReleaseRoot found;
  found.root.kind = kKinds[look.root.kind];
  found.current.kind = kKinds[look.current.kind];
  found.current.target = look.current.target;
  found.releases.kind = kKinds[look.releases.kind];
  found.names = std::move(look.names);
  found.error = look.error;
  return found;
}

Done RemoteMachine::SwitchRelease(const std::string& root, const std::string& name) {
  remote::StepResult r = remote::SwitchRelease(connection(), root, name);
  Done done;
  // Changes are passed on even when the step also reports an error, so what was done before a
  // failure still shows.
  for (const std::string& change : r.changes) done.Change(change, corebottom::PathChange::CHANGED, "");
  done.error = r.error;
  return done;
}

CheckRun RemoteMachine::RunCheck(const std::vector<std::string>& argv, int seconds) {
  remote::CheckResult r = remote::RunCheck(connection(), argv, seconds);
  CheckRun run;
  run.status = r.status;
  // A check that itself exits with 124 counts as timed out too; status keeps the 124 either way.
  run.timedOut = r.status == 124;
  run.output = r.output;
  run.error = r.error;
  return run;
}

}  // namespace local
