// The remote steps of the local kinds on one machine: each is one ssh invocation of our fixed
// helper program, with every operand quoted. Thread-safe per machine (see Connection).
#pragma once

#include <string>
#include <vector>

#include "connection.h"
#include "parallel.h"

namespace remote {

// What a step did: the changes, as log texts, or why it failed.
struct StepResult {
  std::string error;                 // empty on success
  std::vector<std::string> changes;  // e.g. "created the directory /srv/site"
  std::vector<std::string> notes;    // logged too, but the machine is not changed by them
};

// What a Directory finds.
struct DirState {
  enum Kind { Missing, Directory, NotDirectory } kind = Missing;
  unsigned mode = 0;
  std::string error;
};

// The helper program, for tests that want to run it locally.
const char* HelperProgram();

DirState ExamineDirectory(Connection& c, const std::string& path);
// Whether anything (even a dangling link) is at path; error set when the machine failed.
StepResult Exists(Connection& c, const std::string& path, bool& exists);
// Creates every missing level; sets the mode bits when hasMode and they differ.
StepResult EnsureDirectory(Connection& c, const std::string& path, bool hasMode, unsigned mode);
// how is "empty" or "delete".
StepResult RemoveDirectory(Connection& c, const std::string& path, const std::string& how);
// Writes content to dir/name atomically under the lock of dir; identical content is left alone,
// and so is anything at all at the path when onlyWhereMissing.
StepResult WriteFile(Connection& c, const std::string& dir, const std::string& name, const std::string& content,
                     bool& written, bool onlyWhereMissing = false);
StepResult RemoveFile(Connection& c, const std::string& path);

// What one pour did on one machine.
struct PourResult {
  std::string error;
  int written = 0;
  int unchanged = 0;
  size_t bytes = 0;
};
// Sends the tree at stage (files files, sub-directories dirs, relative) into root over rsync,
// under the lock of root, after refusing links and non-directories where directories go.
PourResult Pour(Connection& c, const std::string& stage, const std::string& root, const std::vector<std::string>& dirs,
                int files);

}  // namespace remote
