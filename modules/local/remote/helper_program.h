// The remote steps' shell program (remote/helper.sh), built into the module as text: the
// build turns the file into a generated source (cmake/EmbedText.cmake), so that the program
// is one file of the tree that shellcheck checks, and the module carries it to every machine.
#pragma once

#include <string>

namespace remote {

// The text of helper.sh, ended by a NUL.
extern const char kHelperProgram[];

// The program that runs the one step named step, in place of the whole helper on a session's
// command line (which every machine's shells read for each step): the helper's lines outside
// its functions and its case of steps, the functions that step's case calls (directly or
// through another), that case and the one for an unknown step; without comments, blank lines
// and indentation. For a name the helper has no case for, the whole helper, so compacted.
// Made once for each step and kept for the process.
const std::string& StepProgram(const std::string& step);

}  // namespace remote
