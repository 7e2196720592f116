// The machine this program runs on: every operation over fs/ (by descriptor, never through a
// symbolic link where a kind's path is concerned) and pour/lock.h (a directory changed is held
// locked for the rest of the run).
#pragma once

#include "place/machine.h"

namespace local {

class ThisMachine : public Machine {
 public:
  // The one instance.
  static ThisMachine& Get();

  std::string Name() const override { return ""; }
  std::string LedgerKey(const std::string& path) const override { return path; }

  Entry Examine(const std::string& path) override;
  Levels ExamineLevels(const std::string& path) override;
  Tree ExamineTree(const std::string& path) override;
  Content ReadSmallFile(const std::string& path) override;

  std::string WriteRefusal(const std::string& file, const Entry& dir) const override;

  Done MakeDirectory(const std::string& path, bool hasBits, unsigned bits) override;
  Done SetBits(const std::string& path, unsigned bits) override;
  Done Lock(const std::string& path) override;
  Done WriteFile(const std::string& path, const std::string& content, bool onlyWhereMissing,
                 const std::string& changeText, corebottom::PathChange kind) override;
  Done RemoveFile(const std::string& path) override;
  Done RemoveTree(const std::string& path, TreeRemoval how) override;

  Ran RunProgram(const Program& program) override;
  ReleaseRoot ExamineReleases(const std::string& root) override;
  Done SwitchRelease(const std::string& root, const std::string& name) override;
  CheckRun RunCheck(const std::vector<std::string>& argv, int seconds) override;
  // Files, links and owners (this_machine_files.cc / remote_machine_files.cc).
  Owners LookUpOwners(const std::string& owner, const std::string& group) override;
  Done PutFile(const std::string& path, const std::string& content, const Attributes& attrs) override;
  Done SetAttributes(const std::string& path, const Attributes& attrs) override;
  Done PutLink(const std::string& path, const std::string& target, const Attributes& attrs) override;
  Done RemoveLink(const std::string& path) override;
};

}  // namespace local
