// The hint logged beside "could not resolve symbol NAME": the names the script may have meant,
// or the module to load when the name is a kind of a module that is not loaded.
#pragma once

#include <string>
#include <vector>

namespace repo {

// The kinds the local module (local.so) registers.
const std::vector<std::string>& LocalModuleKinds();

// The end of the hint for an unresolved name: visible are the names defined where it was used,
// kinds the kinds the loaded modules register, elsewhere where the name is defined out of sight
// (in another target; empty when nowhere).
std::string UnresolvedHint(const std::string& name, const std::vector<std::string>& visible,
                           const std::vector<std::string>& kinds, const std::string& elsewhere);

}  // namespace repo
