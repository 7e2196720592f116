#include "release/layout.h"

#include <gtest/gtest.h>

namespace {

using namespace local::release;

TEST(ReleaseLayout, IdsHaveOneFormAndSortByTimeEvenWhenTheClockWentBack) {
  struct {
    const char* name;
    bool id;
  } names[] = {{"20261221-093000-000001", true}, {"20261221-093000-00000", false}, {"20261221T093000-000001", false},
               {"2026122a-093000-000001", false}, {"by-hand", false}, {"20261221-093000-000001.unfinished", false}};
  for (const auto& n : names) EXPECT_EQ(IsReleaseId(n.name), n.id) << n.name;
  EXPECT_EQ(UnfinishedId("20261221-093000-000001.unfinished"), "20261221-093000-000001");
  EXPECT_EQ(UnfinishedId("x.unfinished"), std::nullopt);

  const std::time_t t = 1798795800;  // 2027-01-01 09:30:00 UTC
  EXPECT_EQ(NewReleaseId(t, 42, {}), "20270101-093000-000042");
  // A later release already there (a clock that went back): one microsecond after it, across
  // a second's end too; names that are not ids are ignored.
  EXPECT_EQ(NewReleaseId(t, 42, {"20270101-093005-999999", "zzz"}), "20270101-093006-000000");
  EXPECT_EQ(NewReleaseId(t, 42, {"20270101-093000-000042"}), "20270101-093000-000043");
  EXPECT_EQ(NewReleaseId(t, 42, {"20261231-235959-999999"}), "20270101-093000-000042");
}

TEST(ReleaseLayout, CurrentNamesOneReleaseOfTheReleasesDirectory) {
  EXPECT_EQ(CurrentTarget("20270101-093000-000042"), "releases/20270101-093000-000042");
  EXPECT_EQ(ReleaseOfTarget("releases/20270101-093000-000042"), "20270101-093000-000042");
  for (const char* target : {"/srv/releases/x", "releases/", "releases/a/b", "releases/..", "other/x"})
    EXPECT_EQ(ReleaseOfTarget(target), std::nullopt) << target;
}

TEST(ReleaseLayout, SortedIntoFinishedUnfinishedAndMadeByHand) {
  Sorted s = SortReleases({"20270101-093000-000003", "old", "20270101-093000-000001.unfinished",
                           "20270101-093000-000002"});
  EXPECT_EQ(s.finished, (std::vector<std::string>{"20270101-093000-000002", "20270101-093000-000003"}));
  EXPECT_EQ(s.unfinished, std::vector<std::string>{"20270101-093000-000001"});
  EXPECT_EQ(s.byHand, std::vector<std::string>{"old"});
}

TEST(ReleaseLayout, RollbackAndKeepChooseFromTheFinishedReleases) {
  const std::vector<std::string> r = {"20270101-000000-000001", "20270101-000000-000002", "20270101-000000-000003",
                                      "20270101-000000-000004"};
  EXPECT_EQ(ReleaseBefore(r, r[3]), r[2]);
  EXPECT_EQ(ReleaseBefore(r, r[1]), r[0]);
  EXPECT_EQ(ReleaseBefore(r, r[0]), std::nullopt);
  struct {
    std::string current;
    int keep;
    std::vector<std::string> removed;
  } cases[] = {
      {r[3], 5, {}},
      {r[3], 2, {r[0], r[1]}},
      // keep 1 still spares the release before the current one (what a rollback needs)
      {r[3], 1, {r[0], r[1]}},
      // after a rollback to r[1]: r[0] is the one before it and stays; the oldest others go
      {r[1], 2, {r[2], r[3]}},
  };
  for (const auto& c : cases) EXPECT_EQ(ReleasesBeyond(r, c.current, c.keep), c.removed) << c.current << " " << c.keep;
}

}  // namespace
