// The Command resource kind: a program run in the last phase at its line, on this machine or on
// each machine of a host group, every time or only where a line it waits for changed something.
//
//   ensure Command "reload" => reload
//     argv <- ["nginx", "-s", "reload"]   the program and its arguments; never read by a shell
//     when <- [conf]                      optional: values of earlier lines; runs only where one
//                                         of them changed something in this run
//     environment {}                      optional: all the program gets, with a fixed PATH
//       TOKEN <- token
//     timeout <- 30                       optional: seconds
//     host <- web                         optional: each machine of the group
//     @teardown preserve
//
// Its value (a LocalCommand or RemoteCommand) is itself a line's value for another Command's
// when: it changed a machine where it ran.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "ostrel/corebottom/corebottom.h"

namespace local {

corebottom::Blank* NewCommandKind();

// The PATH a Command's program gets unless its environment gives one.
inline constexpr char kCommandPath[] = "/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";

// An argument vector as one line for logs and plans: each word as it is, or single-quoted when
// it is empty or holds a space, a quote or another character a shell would read.
std::string ArgvText(const std::vector<std::string>& argv);

// Why name cannot be a variable of a program's environment (letters, digits and "_", not
// starting with a digit); empty when it can.
std::string CheckVariableName(const std::string& name);

// The lines a Command logs of a program's output: every line, the last one even without its
// newline; an empty output has none.
std::vector<std::string> OutputLines(const std::string& output);

// The last lines of output for a failure's one-line report: at most count non-empty lines,
// joined by " | ".
std::string LastLines(const std::string& output, size_t count);

}  // namespace local
