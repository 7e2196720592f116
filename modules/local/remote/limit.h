// --limit on groups of machines: which machines of a group the run's patterns keep.
//
// A pattern is a glob (fnmatch(3) without flags: "*", "?" and "[...]" match any character, "/"
// and a leading "." included). It keeps a machine when it matches the machine's address, the
// name of its group, or the machine's name as the logs give it ("GROUP ADDRESS"). With no
// patterns every machine is kept.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "ostrel/corebottom/core.h"

namespace remote {

// Whether pattern keeps the machine at address of group.
bool LimitKeeps(const std::string& pattern, const std::string& group, const std::string& address);

// The addresses of group that one of patterns keeps (all of them when patterns is empty), in
// their order; every pattern that kept one is added to matched.
std::vector<std::string> Limited(const std::vector<std::string>& patterns, const std::string& group,
                                 const std::vector<std::string>& addresses, std::set<std::string>& matched);

// The run's limit: the module hands over its tools when it registers (the options are read
// later, when a group is made). Until then, and in programs that never call it, every machine
// is kept.
void UseLimit(corebottom::Tools* tools);

// The addresses of group that the run's --limit keeps; the patterns that kept one are noted in
// the run's LimitRecord. Called on the program's thread when a group is made.
std::vector<std::string> LimitGroup(const std::string& group, const std::vector<std::string>& addresses);

}  // namespace remote
