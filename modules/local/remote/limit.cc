/*
 * Decides which addresses of a group the run's limit patterns keep. LimitKeeps tests one pattern,
 * Limited applies a list of them, and LimitGroup calls Limited with the run's options and notes
 * the patterns that matched. UseLimit has to come before LimitGroup for a limit to apply.
 */
#include "limit.h"

#include <fnmatch.h>

namespace remote {

namespace {

corebottom::Tools* limitTools = nullptr;  // set once at registration, read on the program's thread

bool Matches(const std::string& pattern, const std::string& text) {
  return ::fnmatch(pattern.c_str(), text.c_str(), 0) == 0;
}

}  // namespace

bool LimitKeeps(const std::string& pattern, const std::string& group, const std::string& address) {
  return Matches(pattern, address) || Matches(pattern, group) || Matches(pattern, group + " " + address);
}

std::vector<std::string> Limited(const std::vector<std::string>& patterns, const std::string& group,
                                 const std::vector<std::string>& addresses, std::set<std::string>& matched) {
  if (patterns.empty()) return addresses;
  std::vector<std::string> kept;
  for (const std::string& address : addresses) {
    bool keep = false;
    for (const std::string& pattern : patterns) {
      if (!LimitKeeps(pattern, group, address)) continue;
      matched.insert(pattern);
      keep = true;
    }
    if (keep) kept.push_back(address);
  }
  return kept;
}

void UseLimit(corebottom::Tools* tools) { limitTools = tools; }

std::vector<std::string> LimitGroup(const std::string& group, const std::vector<std::string>& addresses) {
  if (limitTools == nullptr || limitTools->Options->Limit.empty()) return addresses;
  std::set<std::string> matched;
  std::vector<std::string> kept = Limited(limitTools->Options->Limit, group, addresses, matched);
  corebottom::LimitRecord* record = corebottom::LimitRecordOf(*limitTools->Core);
  for (const std::string& pattern : matched) record->Matched(pattern);
  return kept;
}

}  // namespace remote
