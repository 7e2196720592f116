/*
 * Works on release names as plain strings and never touches the disk. An id is a UTC time in
 * fixed-width, zero-padded fields, so comparing ids as strings compares their times, and the
 * sorting, the search for the release before and the pruning all rest on that. Names are first
 * split into finished, unfinished and other ones; the finished ids then decide which release
 * precedes the current one and which may go.
 */
#include "release/layout.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace local::release {

bool IsReleaseId(const std::string& name) {
  static constexpr char kForm[] = "DDDDDDDD-DDDDDD-DDDDDD";
  if (name.size() != sizeof kForm - 1) return false;
  for (size_t i = 0; i < name.size(); i++) {
    const bool digit = std::isdigit(static_cast<unsigned char>(name[i])) != 0;
    if (kForm[i] == 'D' ? !digit : name[i] != kForm[i]) return false;
  }
  return true;
}

std::optional<std::string> UnfinishedId(const std::string& name) {
  const size_t n = sizeof kUnfinished - 1;
  // A name that is only the suffix is refused here, before an empty id could be cut from it.
  if (name.size() <= n || name.compare(name.size() - n, n, kUnfinished) != 0) return std::nullopt;
  std::string id = name.substr(0, name.size() - n);
  if (!IsReleaseId(id)) return std::nullopt;
  return id;
}

namespace {

std::string Format(std::time_t seconds, long microseconds) {
  struct tm t {};
  ::gmtime_r(&seconds, &t);
  char text[96];
  std::snprintf(text, sizeof text, "%04d%02d%02d-%02d%02d%02d-%06ld", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday,
                t.tm_hour, t.tm_min, t.tm_sec, microseconds % 1000000);
  return text;
}

// The id one microsecond after id (a valid id).
std::string After(const std::string& id) {
  struct tm t {};
  t.tm_year = std::stoi(id.substr(0, 4)) - 1900;
  t.tm_mon = std::stoi(id.substr(4, 2)) - 1;
  t.tm_mday = std::stoi(id.substr(6, 2));
  t.tm_hour = std::stoi(id.substr(9, 2));
  t.tm_min = std::stoi(id.substr(11, 2));
  t.tm_sec = std::stoi(id.substr(13, 2));
  long micro = std::stol(id.substr(16, 6)) + 1;
  // timegm reads the fields as UTC, matching gmtime_r in Format, so the local time zone cannot
  // shift the id.
  std::time_t seconds = ::timegm(&t);
  // The carry goes through the seconds, so it can roll over a day or year: 20231231-235959-999999
  // is followed by 20240101-000000-000000.
  if (micro == 1000000) {
    micro = 0;
    seconds++;
  }
  return Format(seconds, micro);
}

}  // namespace

std::string NewReleaseId(std::time_t seconds, long microseconds, const std::vector<std::string>& taken) {
  std::string id = Format(seconds, microseconds);
  // Moves past ids at or after the clock's time, as when the clock was set back. Names with the
  // unfinished suffix are skipped here, so such a release counts only if its bare id is passed.
  for (const std::string& other : taken)
    if (IsReleaseId(other) && other >= id) id = After(other);
  return id;
}

std::string CurrentTarget(const std::string& id) { return std::string(kReleasesDir) + "/" + id; }

std::optional<std::string> ReleaseOfTarget(const std::string& target) {
  const std::string prefix = std::string(kReleasesDir) + "/";
  if (target.rfind(prefix, 0) != 0) return std::nullopt;
  std::string name = target.substr(prefix.size());
  // Exactly one path component is accepted, but it need not be an id: a release named by hand is
  // returned too.
  if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return std::nullopt;
  return name;
}

Sorted SortReleases(const std::vector<std::string>& names) {
  Sorted sorted;
  for (const std::string& name : names) {
    if (IsReleaseId(name)) {
      sorted.finished.push_back(name);
    } else if (std::optional<std::string> id = UnfinishedId(name)) {
      // Kept without its suffix, unlike the names in byHand, which stay whole.
      sorted.unfinished.push_back(*id);
    } else {
      sorted.byHand.push_back(name);
    }
  }
  std::sort(sorted.finished.begin(), sorted.finished.end());
  std::sort(sorted.unfinished.begin(), sorted.unfinished.end());
  std::sort(sorted.byHand.begin(), sorted.byHand.end());
  return sorted;
}

std::optional<std::string> ReleaseBefore(const std::vector<std::string>& finished, const std::string& current) {
  std::optional<std::string> before;
  for (const std::string& id : finished)
    if (id < current && (!before || id > *before)) before = id;
  return before;
}

std::vector<std::string> ReleasesBeyond(const std::vector<std::string>& finished, const std::string& current,
                                        int keep) {
  std::vector<std::string> ids = finished;
  std::sort(ids.begin(), ids.end());
  const std::optional<std::string> before = ReleaseBefore(ids, current);
  std::vector<std::string> removed;
  size_t remaining = ids.size();
  for (const std::string& id : ids) {
    if (remaining <= static_cast<size_t>(keep)) break;
    // The current release and the one before it stay even if that leaves more than keep. With ids
    // 1 to 4, current 2 and keep 1, 3 and 4 are removed and two remain.
    if (id == current || (before && id == *before)) continue;
    removed.push_back(id);
    remaining--;
  }
  return removed;
}

}  // namespace local::release
