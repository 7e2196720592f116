// One machine of a host group: every operation is one step of the helper program over the
// machine's ssh master (remote/steps.h). Called from the fan-out's workers, one machine each: it
// touches nothing but its machine's connection.
#pragma once

#include "place/machine.h"
#include "remote/fleet.h"

namespace local {

class RemoteMachine : public Machine {
 public:
  // machine belongs to its group (remote/fleet.h), which outlives this.
  explicit RemoteMachine(remote::Machine* machine) : machine_(machine) {}

  std::string Name() const override { return machine_->connection.Name(); }
  std::string LedgerKey(const std::string& path) const override;

  Entry Examine(const std::string& path) override;
  std::vector<Entry> ExamineEach(const std::vector<std::string>& paths) override;
  Levels ExamineLevels(const std::string& path) override;
  Tree ExamineTree(const std::string& path) override;
  Content ReadSmallFile(const std::string& path) override;

  std::string WriteRefusal(const std::string& file, const Entry& dir) const override;

  Done MakeDirectory(const std::string& path, bool hasBits, unsigned bits) override;
  Done WriteFile(const std::string& path, const std::string& content, bool onlyWhereMissing,
                 const std::string& changeText, corebottom::PathChange kind) override;
  Done RemoveFile(const std::string& path) override;
  Done RemoveTree(const std::string& path, TreeRemoval how) override;

  // Files, links and owners (this_machine_files.cc / remote_machine_files.cc).
  Owners LookUpOwners(const std::string& owner, const std::string& group) override;
  Done PutFile(const std::string& path, const std::string& content, const Attributes& attrs) override;
  Done SetAttributes(const std::string& path, const Attributes& attrs) override;
  Done PutLink(const std::string& path, const std::string& target, const Attributes& attrs) override;
  Done RemoveLink(const std::string& path) override;

 private:
  remote::Connection& connection() { return machine_->connection; }

  remote::Machine* machine_;
};

}  // namespace local
