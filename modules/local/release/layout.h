// The layout of a release root, and the choices made from it. Pure functions of names: what a
// machine holds comes from its examine (Machine::ExamineReleases), what to do from these.
//
//   ROOT/current                    a symbolic link "releases/ID" to the live release
//   ROOT/releases/ID                a finished release
//   ROOT/releases/ID.unfinished     a release being poured (or left by an interrupted run)
//
// ID is the time of the run in UTC to the microsecond, "YYYYMMDD-HHMMSS-UUUUUU": it sorts by
// time as text, and a run takes one later than every release the machines hold, so it is unique
// per machine even when the clock went back. Anything else in ROOT/releases was made by hand and
// is never removed (nor chosen for a rollback).
#pragma once

#include <ctime>
#include <optional>
#include <string>
#include <vector>

namespace local::release {

inline constexpr char kReleasesDir[] = "releases";
inline constexpr char kCurrentLink[] = "current";
inline constexpr char kUnfinished[] = ".unfinished";

// Whether name has the form of a release id.
bool IsReleaseId(const std::string& name);
// The id of the unfinished release name ("ID.unfinished"), or nothing.
std::optional<std::string> UnfinishedId(const std::string& name);

// The id for a run at the time (seconds, microseconds), later than every id of taken.
std::string NewReleaseId(std::time_t seconds, long microseconds, const std::vector<std::string>& taken);

// The target of ROOT/current for release id ("releases/ID"), and the release a target names
// (nothing: it is not "releases/NAME" with a NAME of one level).
std::string CurrentTarget(const std::string& id);
std::optional<std::string> ReleaseOfTarget(const std::string& target);

// What ROOT/releases holds, sorted into its kinds (each list sorted).
struct Sorted {
  std::vector<std::string> finished;    // ids
  std::vector<std::string> unfinished;  // ids whose "ID.unfinished" is there
  std::vector<std::string> byHand;      // every other name
};
Sorted SortReleases(const std::vector<std::string>& names);

// The finished release a rollback from current switches to: the latest finished id before it.
std::optional<std::string> ReleaseBefore(const std::vector<std::string>& finished, const std::string& current);

// The finished releases to remove so that at most keep remain, oldest first: never current,
// nor the release before it (what a rollback switches to).
std::vector<std::string> ReleasesBeyond(const std::vector<std::string>& finished, const std::string& current,
                                        int keep);

}  // namespace local::release
