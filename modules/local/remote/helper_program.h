// The remote steps' shell program (remote/helper.sh), built into the module as text: the
// build turns the file into a generated source (cmake/EmbedText.cmake), so that the program
// is one file of the tree that shellcheck checks, and the module carries it to every machine.
#pragma once

namespace remote {

// The text of helper.sh, ended by a NUL.
extern const char kHelperProgram[];

}  // namespace remote
