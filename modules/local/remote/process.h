// Starting programs by argument vector (never through a shell) and collecting what they say.
#pragma once

#include <string>
#include <vector>

namespace remote {

struct ProcessResult {
  int status = -1;  // the exit status; 128 + N when killed by signal N; -1 when it did not start
  std::string out;  // standard output
  std::string err;  // standard error (or why it did not start)
  bool Ok() const { return status == 0; }
};

// Runs argv[0] (looked up in PATH) with input on its standard input, and waits for it. Safe to
// call from several threads at once.
ProcessResult RunProcess(const std::vector<std::string>& argv, const std::string& input = "");

// Runs argv with standard input and output on /dev/null and standard error into the file
// errFile, and waits only for the process itself: a child it leaves running in the background
// (an ssh master) does not hold the call up. err holds the file's content.
ProcessResult RunDetaching(const std::vector<std::string>& argv, const std::string& errFile);

// The last non-empty line of text, for one-line reasons.
std::string LastLine(const std::string& text);

}  // namespace remote
