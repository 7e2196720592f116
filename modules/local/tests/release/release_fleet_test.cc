// Releases on real sshd hosts (tests/fleet/sshhosts.h): every machine receives the release
// before any switches; a machine failing before the switch keeps every machine where it was;
// a failing check or a failed switch switches every machine back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "../fleet/sshhosts.h"
#include "remote/process.h"

namespace {

namespace fs = std::filesystem;

// status starts at -1, so an Outcome that no run has filled in cannot pass for an exit with 0.
struct Outcome {
  int status = -1;
  std::string out, err;
  // Standard output comes first and standard error after it, whatever order they were written in.
  // Says can therefore find a text in either stream, but positions in All say nothing about time.
  std::string All() const { return out + err; }
  bool Says(const std::string& text) const { return All().find(text) != std::string::npos; }
};

// A test writes the script once with Script, then edits files under work/content between calls of
// Run; those edits are what give a run something to release. Current, Releases and Inode ask the
// hosts themselves, so the state checked does not come from the program's own report.
class FleetReleases : public ::testing::Test {
 protected:
  // When the hosts are not available, GTEST_SKIP returns from here and the test body does not run,
  // so the paths left empty below are not used.
  void SetUp() override {
    hosts = std::make_unique<fleettest::SshHosts>(3);
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
    work = hosts->Scratch() + "/work";
    fs::create_directories(work + "/content/css");
    std::ofstream(work + "/content/index.html") << "<h1>one</h1>\n";
    std::ofstream(work + "/content/css/site.css") << "body {}\n";
    fs::create_directories(hosts->Scratch() + "/tmp");
    root = hosts->Root() + "/web";
  }

  // The script: a Host group over the hosts, a Release line on it with props, the copy.
  void Script(const std::string& props) const {
    std::string addresses;
    // The comma goes before each address but the first, so three hosts give "A0,A1,A2" as one text
    // for the Host line.
    for (int i = 0; i < hosts->Count(); i++) addresses += (i ? "," : "") + hosts->Address(i);
    fs::create_directories(hosts->Scratch() + "/scripts");
    // The stream is a temporary that closes at the end of this statement, so the script is
    // complete on disk before Run starts the program. props is pasted in as it stands: it must be
    // whole lines, indented like their neighbours and ended by a newline, or empty.
    std::ofstream(hosts->Scratch() + "/scripts/web.mrvl")
        << "  target web\n"
        << "    ensure Host \"web\" => web\n      addresses <- \"" << addresses << "\"\n      port <- \""
        << hosts->Port() << "\"\n      user <- \"root\"\n      identity <- \"" << hosts->UserKey()
        << "\"\n      known_hosts <- \"" << hosts->KnownHosts() << "\"\n      @teardown preserve\n"
        << "    ensure Release \"web\" => rel\n      root <- \"" << root << "\"\n      host <- web\n"
        << props << "      @teardown preserve\n"
        << "    files.dir \"" << work << "\" \"content\" => content\n    files.copy content rel\n";
  }

  Outcome Run(const std::vector<std::string>& args = {"web"}) const {
    // env sets PWD and TMPDIR for the started program alone and leaves the test's own environment
    // as it was. The TMPDIR folder is the one SetUp made.
    std::vector<std::string> argv = {"env", "PWD=" + work, "TMPDIR=" + hosts->Scratch() + "/tmp", MORVEL_PROGRAM,
                                     "-d", hosts->Scratch() + "/scripts", "-m", OSTREL_MODULE, "-m", LOCAL_MODULE};
    argv.insert(argv.end(), args.begin(), args.end());
    remote::ProcessResult r = remote::RunProcess(argv);
    return {r.status, r.out, r.err};
  }
  Outcome Plan() const { return Run({"--plan", "web"}); }

  std::string Current(int i) const {
    // A missing link makes readlink fail; "|| true" turns that into empty output, so a host
    // without a current release gives "". The newline readlink prints is cut off below, so the
    // result compares directly with "releases/...".
    std::string target = hosts->On(i, {"sh", "-c", "readlink '" + root + "/current' || true"});
    if (!target.empty() && target.back() == '\n') target.pop_back();
    return target;
  }
  std::vector<std::string> Releases(int i) const {
    // ls prints the names sorted, which lets a test take index 1 as the later of two releases. A
    // releases folder that does not exist gives an empty list, the same as an empty one.
    std::istringstream in(hosts->On(i, {"sh", "-c", "ls '" + root + "/releases' 2>/dev/null || true"}));
    std::vector<std::string> names;
    for (std::string n; std::getline(in, n);) names.push_back(n);
    return names;
  }
  // The number stays text, with the newline stat prints, because it is only compared with another
  // Inode result. Such a comparison means something only between two paths on the same machine.
  std::string Inode(int i, const std::string& path) const { return hosts->On(i, {"stat", "-c", "%i", path}); }
  // The label the program's messages give a machine: the name of the Host group in the script,
  // then the address.
  std::string Machine(int i) const { return "web " + hosts->Address(i); }

  std::unique_ptr<fleettest::SshHosts> hosts;
  std::string work, root;
};

// The three runs build on each other: the first makes a release, the second finds nothing to do,
// and the third has one changed file to write and one unchanged file to link.
TEST_F(FleetReleases, EveryMachineReceivesTheReleaseThenAllSwitchUnchangedRerunsAndChangesLink) {
  Script("");
  Outcome plan = Plan();
  ASSERT_EQ(plan.status, 0) << plan.All();
  for (int i = 0; i < 3; i++)
    EXPECT_TRUE(plan.Says(Machine(i) + ": current: (none) -> releases/(new)")) << plan.All();
  Outcome first = Run();
  ASSERT_EQ(first.status, 0) << first.All();
  // Every pour is logged before the first switch.
  const size_t lastPour = first.err.rfind(": poured the release ");
  // The last pour is searched from the end and the first switch from the start, so one comparison
  // covers all three machines. Both searches use err alone, since positions from two streams could
  // not be compared.
  const size_t firstSwitch = first.err.find(": switched " + root + "/current");
  ASSERT_NE(lastPour, std::string::npos) << first.All();
  ASSERT_NE(firstSwitch, std::string::npos) << first.All();
  EXPECT_LT(lastPour, firstSwitch) << first.All();
  const std::string one = Current(0);
  // rfind with position 0 can match only at the very start, so this tests for a prefix.
  ASSERT_EQ(one.rfind("releases/", 0), 0u) << one;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Current(i), one) << "one release id on every machine";
    EXPECT_EQ(hosts->Read(i, root + "/current/index.html"), "<h1>one</h1>\n");
  }

  Outcome same = Plan();
  EXPECT_TRUE(same.Says("nothing would change")) << same.All();
  Outcome rerun = Run();
  ASSERT_EQ(rerun.status, 0) << rerun.All();
  EXPECT_TRUE(rerun.Says("no release made")) << rerun.All();
  for (int i = 0; i < 3; i++) EXPECT_EQ(Releases(i).size(), 1u);

  // The new text is exactly as long as the old one, 13 bytes, so a comparison of sizes alone would
  // miss this change.
  std::ofstream(work + "/content/index.html") << "<h1>two</h1>\n";
  Outcome changed = Plan();
  EXPECT_TRUE(changed.Says(Machine(1) + ": files to write: 1\n        index.html")) << changed.All();
  Outcome second = Run();
  ASSERT_EQ(second.status, 0) << second.All();
  const std::string two = Current(0);
  EXPECT_NE(two, one);
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Current(i), two);
    EXPECT_EQ(hosts->Read(i, root + "/current/index.html"), "<h1>two</h1>\n");
    // Equal inode numbers show that both releases name the same file on disk; equal contents would
    // not tell a link from a copy. The changed file must have a number of its own, or writing it
    // would have altered the older release too.
    EXPECT_EQ(Inode(i, root + "/" + two + "/css/site.css"), Inode(i, root + "/" + one + "/css/site.css"))
        << "an unchanged file is a hard link on " << Machine(i);
    EXPECT_NE(Inode(i, root + "/" + two + "/index.html"), Inode(i, root + "/" + one + "/index.html"));
  }
}

TEST_F(FleetReleases, AMachineFailingBeforeTheSwitchKeepsEveryMachineWhereItWas) {
  Script("");
  ASSERT_EQ(Run().status, 0);
  const std::string one = Current(0);
  // Host 1's file system refuses the new release; hosts 0 and 2 receive it.
  ASSERT_EQ(hosts->On(1, {"mount", "-o", "remount,ro", hosts->Root()}), "");
  std::ofstream(work + "/content/index.html") << "<h1>two</h1>\n";
  Outcome failed = Run();
  // Hosts 0 and 2 could have switched, so their unchanged links below are the real test; host 1
  // could not have moved anyway.
  EXPECT_NE(failed.status, 0) << failed.All();
  EXPECT_TRUE(failed.Says("no machine was switched to releases/")) << failed.All();
  EXPECT_TRUE(failed.Says(Machine(1) + " failed before the switch")) << failed.All();
  for (int i = 0; i < 3; i++) EXPECT_EQ(Current(i), one) << Machine(i);
  // What hosts 0 and 2 received stays unfinished, and the next run sweeps it.
  std::vector<std::string> left = Releases(0);
  // The finished first release sorts before the one just tried, so index 1 is the leftover.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_NE(left[1].find(".unfinished"), std::string::npos) << left[1];
  // Host 1 must be writable again before the next run, which would otherwise stop at the same
  // place.
  ASSERT_EQ(hosts->On(1, {"mount", "-o", "remount,rw", hosts->Root()}), "");
  Outcome next = Run();
  ASSERT_EQ(next.status, 0) << next.All();
  EXPECT_TRUE(next.Says("removed " + root + "/releases/" + left[1] + " and everything in it")) << next.All();
  for (int i = 0; i < 3; i++) EXPECT_EQ(hosts->Read(i, root + "/current/index.html"), "<h1>two</h1>\n");
}

TEST_F(FleetReleases, ACheckFailingOnOneMachineSwitchesEveryMachineBack) {
  // The status of sh is that of its last command, so the check exits with 1 once the healthy file
  // is gone. The echo before it leaves a line that can be looked for in the log.
  Script("      check <- [\"sh\", \"-c\", \"echo probing; test -e " + root + "/healthy\"]\n");
  // The check belongs to the first run as well, so the file must be on all three hosts before it.
  // The root does not exist yet at this point, hence the mkdir.
  for (int i = 0; i < 3; i++) hosts->On(i, {"sh", "-c", "mkdir -p '" + root + "' && touch '" + root + "/healthy'"});
  ASSERT_EQ(Run().status, 0);
  const std::string one = Current(0);
  hosts->On(1, {"rm", root + "/healthy"});
  std::ofstream(work + "/content/index.html") << "<h1>two</h1>\n";
  Outcome plan = Plan();
  for (int i = 0; i < 3; i++) EXPECT_TRUE(plan.Says(Machine(i) + ": check to run: 1")) << plan.All();
  Outcome bad = Run();
  EXPECT_NE(bad.status, 0) << bad.All();
  EXPECT_TRUE(bad.Says("local: Release web: " + Machine(1) + ": check: probing")) << bad.All();
  EXPECT_TRUE(bad.Says(Machine(1) + ": the check exited with status 1; every machine was switched back")) << bad.All();
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Current(i), one) << Machine(i);
    // Unlike a failure before the switch, which leaves an unfinished folder for the next run, a
    // failed check cleans up within the same run: only the first release remains.
    EXPECT_EQ(Releases(i).size(), 1u) << "the release tried is removed on " << Machine(i);
  }
}

// The mounts on host 1 depend on their order. The releases folder is made while the root can still
// be written; the root is bound onto itself so that it alone can become read-only; the tmpfs then
// covers releases with a writable file system. The current link would lie in the read-only part.
TEST_F(FleetReleases, AFailedSwitchOnOneMachineSwitchesTheOthersBack) {
  Script("");
  // On host 1 the root itself is read-only and only its releases can be written: the release
  // is received there, and the switch fails.
  ASSERT_EQ(hosts->On(1, {"sh", "-c",
                          "mkdir -p '" + root + "/releases' && mount --bind '" + root + "' '" + root +
                              "' && mount -o remount,bind,ro '" + root + "' && mount -t tmpfs none '" + root +
                              "/releases'"}),
            "");
  Outcome failed = Run();
  EXPECT_NE(failed.status, 0) << failed.All();
  EXPECT_TRUE(failed.Says("failed on " + Machine(1) + "; every other machine was switched back")) << failed.All();
  // This was the first deployment, so switching back means taking the link away again, which
  // Current shows as "".
  for (int i = 0; i < 3; i++) EXPECT_EQ(Current(i), "") << "no machine keeps a current: none had one";
  EXPECT_TRUE(Releases(0).empty());
  EXPECT_TRUE(Releases(2).empty());
}

TEST_F(FleetReleases, RollbackSwitchesEveryMachineBackAtOnceOrNoneWhenOneHasNothingBefore) {
  Script("");
  ASSERT_EQ(Run().status, 0);
  const std::string one = Current(0);
  std::ofstream(work + "/content/index.html") << "<h1>two</h1>\n";
  ASSERT_EQ(Run().status, 0);
  const std::string two = Current(0);
  Outcome plan = Run({"--plan", "--rollback", "web"});
  ASSERT_EQ(plan.status, 0) << plan.All();
  // The arrow runs from the newer release to the older one, the reverse of an ordinary run.
  for (int i = 0; i < 3; i++) EXPECT_TRUE(plan.Says(Machine(i) + ": current: " + two + " -> " + one)) << plan.All();
  Outcome back = Run({"--rollback", "web"});
  ASSERT_EQ(back.status, 0) << back.All();
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Current(i), one) << Machine(i);
    EXPECT_EQ(hosts->Read(i, root + "/current/index.html"), "<h1>one</h1>\n");
  }
  // Host 2 alone has nothing before its current release: no machine moves.
  ASSERT_EQ(Run().status, 0);  // a new release everywhere
  // The content still says two while the rollback made one current again, so the run above had a
  // difference to release and made a third one.
  const std::string three = Current(0);
  // substr(9) drops the nine characters of "releases/" and leaves the bare folder name, since the
  // command has already changed into that folder. Host 2 then holds only its current release.
  hosts->On(2, {"sh", "-c", "cd '" + root + "/releases' && rm -rf " + one.substr(9) + " " + two.substr(9)});
  Outcome refused = Run({"--rollback", "web"});
  EXPECT_NE(refused.status, 0);
  EXPECT_TRUE(refused.Says(Machine(2) + ": no finished release before " + three)) << refused.All();
  for (int i = 0; i < 3; i++) EXPECT_EQ(Current(i), three) << Machine(i);
  // --limit leaves host 2 out: the others roll back.
  Outcome limited = Run({"--rollback", "--limit", hosts->Address(0) + "," + hosts->Address(1), "web"});
  ASSERT_EQ(limited.status, 0) << limited.All();
  // Hosts 0 and 1 still have all three releases, and the one just before three is two, although
  // the earlier rollback had moved away from it.
  EXPECT_EQ(Current(0), two);
  EXPECT_EQ(Current(1), two);
  EXPECT_EQ(Current(2), three);
}

}  // namespace
