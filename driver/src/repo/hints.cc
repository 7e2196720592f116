/*
 * Chooses one hint for a name that could not be resolved. The checks run from the most specific to
 * the most general and the first that applies wins: a close spelling, an unloaded kind of
 * local.so, a definition out of sight, then a list of what is available.
 */
#include "repo/hints.h"

#include <algorithm>
#include <cctype>

#include "morvel/utils/closest.h"

namespace repo {

// Built on the first call and shared afterwards, so the returned reference stays valid.
const std::vector<std::string>& LocalModuleKinds() {
  static const std::vector<std::string> kinds{"Directory", "Host", "PolicyFile", "Text"};
  return kinds;
}

std::string UnresolvedHint(const std::string& name, const std::vector<std::string>& visible,
                           const std::vector<std::string>& kinds, const std::string& elsewhere) {
  std::vector<std::string> known = visible;
  known.insert(known.end(), kinds.begin(), kinds.end());
  // Names and kinds are searched together, so a misspelling of either is caught before the other
  // explanations.
  if (!utils::ClosestNames(name, known).empty()) return utils::DidYouMean(name, known, "names");
  const auto& local = LocalModuleKinds();
  bool localKind = std::find(local.begin(), local.end(), name) != local.end();
  if (localKind && std::find(kinds.begin(), kinds.end(), name) == kinds.end())
    return name + " is a kind of local.so, which is not loaded: load it after the core module (-m ostrel.so -m local.so)";
  if (!elsewhere.empty())
    return name + " is defined at " + elsewhere + ", out of sight: a name is known only in the target that defines it";
  // A capital first letter is taken to mean a kind. The cast is needed because isupper is
  // undefined for negative char values.
  bool looksLikeKind = !name.empty() && std::isupper(static_cast<unsigned char>(name[0]));
  if (!looksLikeKind) return visible.empty() ? "no name is defined here" : utils::DidYouMean(name, visible, "names here");
  if (kinds.empty()) return "no loaded module registers a kind (local.so registers Directory, Host, PolicyFile and Text)";
  return utils::DidYouMean(name, kinds, "kinds");
}

}  // namespace repo
