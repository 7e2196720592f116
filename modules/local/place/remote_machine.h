// One machine of a host group: every operation is one step of the helper program over the
// machine's ssh master (remote/steps.h). Called from the fan-out's workers, one machine each: it
// touches nothing but its machine's connection.
#pragma once

#include "place/machine.h"
#include "remote/fleet.h"
#include "remote/steps.h"

namespace local {

class RemoteMachine : public Machine {
 public:
  // machine belongs to its group (remote/fleet.h), which outlives this.
  explicit RemoteMachine(remote::Machine* machine) : machine_(machine) {}

  std::string Name() const override { return machine_->connection.Name(); }
  std::string LedgerKey(const std::string& path) const override;

  // Each operation is the helper step named beside it (remote/helper.sh), in its --look form
  // for an examine.
  Entry Examine(const std::string& path) override { return ExamineEach({path})[0]; }
  std::vector<Entry> ExamineEach(const std::vector<std::string>& paths) override;  // examine
  Levels ExamineLevels(const std::string& path) override;                          // mkdirs
  Tree ExamineTree(const std::string& path) override;                              // rmdir
  Content ReadSmallFile(const std::string& path) override;                         // write

  std::string WriteRefusal(const std::string& file, const Entry& dir) const override;

  Done MakeDirectory(const std::string& path, bool hasBits, unsigned bits) override {
    return FromStep(remote::EnsureDirectory(connection(), path, hasBits, bits));  // mkdirs
  }
  Done SetBits(const std::string& path, unsigned bits) override {
    return FromStep(remote::SetMode(connection(), path, bits));  // chmod
  }
  // Every step that changes a directory holds its lock while it runs: nothing to hold here.
  Done Lock(const std::string&) override { return {}; }
  Done WriteFile(const std::string& path, const std::string& content, bool onlyWhereMissing,
                 const std::string& changeText, corebottom::PathChange kind) override;  // write
  Done RemoveFile(const std::string& path) override {
    return FromStep(remote::RemoveFile(connection(), path));  // remove
  }
  Done RemoveTree(const std::string& path, TreeRemoval how) override {
    return FromStep(remote::RemoveDirectory(connection(), path, how == TreeRemoval::Empty ? "empty" : "delete"));
  }

  Ran RunProgram(const Program& program) override;  // run
  ReleaseRoot ExamineReleases(const std::string& root) override;                  // releases
  Done SwitchRelease(const std::string& root, const std::string& name) override;  // switch
  CheckRun RunCheck(const std::vector<std::string>& argv, int seconds) override;  // check
  // Files, links and owners (this_machine_files.cc / remote_machine_files.cc).
  Owners LookUpOwners(const std::string& owner, const std::string& group) override;
  Done PutFile(const std::string& path, const std::string& content, const Attributes& attrs) override;
  Done SetAttributes(const std::string& path, const Attributes& attrs) override;
  Done PutLink(const std::string& path, const std::string& target, const Attributes& attrs) override;
  Done RemoveLink(const std::string& path) override;

 private:
  // What a step did, as an act's Done: its notes, then its changes (the order the fleet logs
  // them, remote::Report).
  static Done FromStep(const remote::StepResult& r);
  remote::Connection& connection() { return machine_->connection; }

  remote::Machine* machine_;
};

}  // namespace local
