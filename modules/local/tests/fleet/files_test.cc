// File, Link and owners on a group of three real sshd hosts, deployed by the real program:
// create, an unchanged rerun (same inodes and times), a change on one machine, teardown; the
// plans before each run against what the run then does; an unknown owner failing each machine in
// mode 1 before anything changes there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "remote/process.h"
#include "sshhosts.h"

namespace {

namespace fs = std::filesystem;

// The status starts at -1, which no exited program returns, so an Outcome that was never filled in
// cannot pass for a run that succeeded.
struct Outcome {
  int status = -1;
  std::string out, err;
};

// Counts whole lines, not substrings: the leading spaces of a plan line are part of the match, and
// a line with anything extra at its end is not counted. Comparing with 1 therefore also catches a
// line printed twice.
int Count(const std::string& text, const std::string& line) {
  int n = 0;
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) n += l == line;
  return n;
}

// Each test writes a fresh script through Deploy, runs the real program on it, then looks at the
// machines directly through hosts, so what the program reports is checked against what is really
// there.
class FleetFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = std::make_unique<fleettest::SshHosts>(3);
    // Skipping returns from SetUp here and the test body does not run, so scripts, tmp and root
    // are only set when the hosts can be used.
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
    scripts = hosts->Scratch() + "/scripts";
    tmp = hosts->Scratch() + "/tmp";
    fs::create_directories(scripts);
    fs::create_directories(tmp);
    root = hosts->Root() + "/site";
    // Lines fills both placeholders through the File's values, so with port 80 the first line
    // becomes "listen 80;".
    std::ofstream(scripts + "/site.conf.tmpl") << "listen {{ port }};\nroot {{ root }};\n";
  }

  // Runs the line of a Host "web" over the three hosts, then lines (target "fleet").
  Outcome Deploy(const std::string& lines, const std::vector<std::string>& args = {"fleet"}) const {
    std::string addresses;
    for (int i = 0; i < 3; i++) addresses += (i ? "," : "") + hosts->Address(i);
    std::ofstream(scripts + "/fleet.mrvl")
        << "  target fleet\n    ensure Host \"web\" => web\n      addresses <- \"" << addresses
        << "\"\n      port <- " << hosts->Port() << "\n      user <- \"root\"\n      identity <- \"" << hosts->UserKey()
        << "\"\n      known_hosts <- \"" << hosts->KnownHosts() << "\"\n      @teardown preserve\n"
        << lines;
    // env sets TMPDIR for the child alone and then becomes the program, so the status returned is
    // the program's own.
    std::vector<std::string> argv = {"env", "TMPDIR=" + tmp, MORVEL_PROGRAM, "-d", scripts, "-m", OSTREL_MODULE,
                                     "-m", LOCAL_MODULE};
    // args replaces the default as a whole: a caller that passes options must also name the
    // target, as in {"--check", "fleet"}.
    argv.insert(argv.end(), args.begin(), args.end());
    remote::ProcessResult r = remote::RunProcess(argv);
    return {r.status, r.out, r.err};
  }

  std::string Lines(const std::string& port, const std::string& target) const {
    return "    ensure Directory \"site\" => dir\n      host <- web\n      path <- \"" + root +
           "\"\n      owner <- \"nobody\"\n      @teardown delete\n"
           "    ensure File \"conf\"\n      host <- web\n      path <- \"" + root +
           "/site.conf\"\n      template <- \"site.conf.tmpl\"\n      values <- {}\n        port <- " + port +
           "\n        root <- \"" + root + "\"\n      mode <- \"0640\"\n      group <- \"nogroup\"\n      @teardown delete\n"
           "    ensure Link \"current\"\n      host <- web\n      path <- \"" + root + "/current\"\n      target <- \"" +
           target + "\"\n      owner <- \"nobody\"\n      @teardown delete\n";
  }

  // The inode shows a file replaced by a new one and the modification time shows one written in
  // place, so an equal result means neither happened. stat does not follow links here, so for a
  // link these are the link's own values.
  std::string Stat(int i, const std::string& path) const {
    return hosts->On(i, {"stat", "-c", "%i %Y %a %U %G", path});
  }
  // Ends in ": " so that the text of a message can follow directly, and begins with "web ", the
  // group's name.
  std::string M(int i) const { return "web " + hosts->Address(i) + ": "; }

  std::unique_ptr<fleettest::SshHosts> hosts;
  std::string scripts, tmp, root;
};

TEST_F(FleetFiles, CreatesRerunsUnchangedChangesOneMachineAndTearsDown) {
  // The plan says what the run then does, on each machine, and changes nothing.
  Outcome plan = Deploy(Lines("80", "site.conf"), {"--plan", "fleet"});
  ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
  EXPECT_EQ(Count(plan.out, "  + File conf (fleet.mrvl:14)"), 1) << plan.out;
  EXPECT_EQ(Count(plan.out, "  + Link current (fleet.mrvl:24)"), 1) << plan.out;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(Count(plan.out, "      " + M(i) + "group: (none) -> nogroup"), 1) << plan.out;
    EXPECT_EQ(Count(plan.out, "      " + M(i) + "target: (none) -> site.conf"), 1) << plan.out;
    // Even the directory must be absent, since planning may not create it to look inside.
    EXPECT_FALSE(hosts->Exists(i, root));
  }

  Outcome first = Deploy(Lines("80", "site.conf"));
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(hosts->Read(i, root + "/site.conf"), "listen 80;\nroot " + root + ";\n");
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%a %G", root + "/site.conf"}), "640 nogroup\n");
    // The second "nobody" is the owner of the link itself, not of the file it points to.
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%U", root, root + "/current"}), "nobody\nnobody\n");
    EXPECT_EQ(hosts->On(i, {"readlink", root + "/current"}), "site.conf\n");
    EXPECT_NE(first.err.find("local: " + M(i) + "created " + root + "/site.conf"), std::string::npos) << first.err;
    EXPECT_NE(first.err.find("local: " + M(i) + "created the link " + root + "/current to site.conf"), std::string::npos);
    // No name containing "morvel" may stay in the directory, hidden ones included. grep -c prints
    // 0 but exits with 1 when nothing matches, hence the "|| true"; root reaches the shell as $0,
    // which avoids quoting it.
    EXPECT_EQ(hosts->On(i, {"sh", "-c", "ls -A \"$0\" | grep -c morvel || true", root}), "0\n");
  }

  // Unchanged: nothing is written anywhere, nothing is planned.
  std::vector<std::string> before;
  // One string per machine, file then link, in the order the comparison after the rerun builds it.
  for (int i = 0; i < 3; i++) before.push_back(Stat(i, root + "/site.conf") + Stat(i, root + "/current"));
  Outcome check = Deploy(Lines("80", "site.conf"), {"--check", "fleet"});
  EXPECT_EQ(check.status, 0) << check.out << check.err;
  Outcome again = Deploy(Lines("80", "site.conf"));
  ASSERT_EQ(again.status, 0) << again.err;
  // Every message about a machine of the group starts this way, so this covers all three at once.
  EXPECT_EQ(again.err.find("local: web"), std::string::npos) << again.err;
  for (int i = 0; i < 3; i++) EXPECT_EQ(Stat(i, root + "/site.conf") + Stat(i, root + "/current"), before[i]);

  // One machine drifted (its file's group, its link): only it is planned and changed.
  hosts->On(1, {"chgrp", "root", root + "/site.conf"});
  // With -n an existing link is itself replaced, even if it led to a directory.
  hosts->On(1, {"ln", "-sfn", "elsewhere", root + "/current"});
  check = Deploy(Lines("80", "site.conf"), {"--check", "fleet"});
  // A check exits with 3 when something differs, against 0 for the unchanged group above.
  EXPECT_EQ(check.status, 3) << check.out << check.err;
  // The group found is shown as its number, 0 for root, while the wanted one appears as the script
  // names it.
  EXPECT_EQ(Count(check.out, "      " + M(1) + "group: 0 -> nogroup"), 1) << check.out;
  EXPECT_EQ(Count(check.out, "      " + M(1) + "target: elsewhere -> site.conf"), 1) << check.out;
  EXPECT_EQ(check.out.find("      " + M(0)), std::string::npos) << check.out;
  Outcome fix = Deploy(Lines("80", "site.conf"));
  ASSERT_EQ(fix.status, 0) << fix.err;
  EXPECT_NE(fix.err.find("local: " + M(1) + "set the group of " + root + "/site.conf to nogroup"), std::string::npos)
      << fix.err;
  EXPECT_NE(fix.err.find("local: " + M(1) + "changed the link " + root + "/current to site.conf"), std::string::npos);
  EXPECT_EQ(fix.err.find("local: " + M(0)), std::string::npos) << fix.err;
  EXPECT_EQ(hosts->On(1, {"readlink", root + "/current"}), "site.conf\n");

  // A changed template value: every file rewritten, keeping the line's mode and group.
  Outcome change = Deploy(Lines("8080", "site.conf"));
  ASSERT_EQ(change.status, 0) << change.err;
  for (int i = 0; i < 3; i++) {
    EXPECT_EQ(hosts->Read(i, root + "/site.conf"), "listen 8080;\nroot " + root + ";\n");
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%a %G", root + "/site.conf"}), "640 nogroup\n");
    EXPECT_NE(change.err.find("local: " + M(i) + "wrote " + root + "/site.conf"), std::string::npos) << change.err;
  }

  // Teardown: the link goes, not what it points to (the file goes by its own line).
  Outcome down = Deploy(Lines("8080", "site.conf"), {"--plan", "--teardown", "fleet"});
  EXPECT_EQ(Count(down.out, "  - Link current (fleet.mrvl:24)"), 1) << down.out;
  EXPECT_EQ(Count(down.out, "  - File conf (fleet.mrvl:14)"), 1) << down.out;
  ASSERT_EQ(Deploy(Lines("8080", "site.conf"), {"--teardown", "fleet"}).status, 0);
  // The Directory line is marked delete as well, so the site directory itself is gone, not just
  // its contents.
  for (int i = 0; i < 3; i++) EXPECT_FALSE(hosts->Exists(i, root));
}

// The owners come from the Directory line's fileOwner and fileGroup, though the files arrive
// through files.copy. One file sits in a subfolder to show that the whole tree is covered.
TEST_F(FleetFiles, PouredFilesGetTheDirectorysFileOwnerOnEveryMachine) {
  const std::string content = hosts->Scratch() + "/content";
  fs::create_directories(content + "/sub");
  std::ofstream(content + "/a.html") << "a\n";
  std::ofstream(content + "/sub/b.html") << "b\n";
  const std::string lines = "    ensure Directory \"site\" => dir\n      host <- web\n      path <- \"" + root +
                            "\"\n      fileOwner <- \"nobody\"\n      fileGroup <- \"nogroup\"\n      @teardown delete\n"
                            "    files.dir \"" + hosts->Scratch() + "\" \"content\" => content\n    files.copy content dir\n";
  Outcome first = Deploy(lines);
  ASSERT_EQ(first.status, 0) << first.out << first.err;
  for (int i = 0; i < 3; i++)
    EXPECT_EQ(hosts->On(i, {"stat", "-c", "%U %G", root + "/a.html", root + "/sub/b.html"}),
              "nobody nogroup\nnobody nogroup\n");
  Outcome again = Deploy(lines);
  EXPECT_EQ(again.err.find("set the owner"), std::string::npos) << again.err;
  // Only one of the two files on one machine drifts, so the check must count 1 there and stay
  // silent about machine 1.
  hosts->On(2, {"chown", "root:root", root + "/sub/b.html"});
  Outcome check = Deploy(lines, {"--check", "fleet"});
  EXPECT_EQ(check.status, 3) << check.out << check.err;
  EXPECT_EQ(Count(check.out, "      " + M(2) + "file owners to set: 1"), 1) << check.out;
  EXPECT_EQ(check.out.find("      " + M(1)), std::string::npos) << check.out;
  Outcome fix = Deploy(lines);
  ASSERT_EQ(fix.status, 0) << fix.err;
  EXPECT_NE(fix.err.find("local: " + M(2) + "set the owner of " + root + "/sub/b.html to nobody"), std::string::npos)
      << fix.err;
  EXPECT_EQ(hosts->On(2, {"stat", "-c", "%U %G", root + "/sub/b.html"}), "nobody nogroup\n");
}

TEST_F(FleetFiles, AnUnknownOwnerFailsItsMachineBeforeAnythingChangesThere) {
  // This script has no Directory line, so the directory is made by hand; the unknown group is then
  // what stops the File, not a missing parent.
  for (int i = 0; i < 3; i++) hosts->On(i, {"mkdir", "-p", root});
  Outcome run = Deploy("    ensure File \"conf\"\n      host <- web\n      path <- \"" + root +
                       "/x.conf\"\n      content <- \"x\"\n      group <- \"no-such-group-here\"\n      @teardown delete\n");
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  for (int i = 0; i < 3; i++) {
    // Every machine reports the failure for itself, so the reason is looked for once per machine,
    // and the absent file shows that the group was resolved before the content was written.
    EXPECT_NE(run.out.find("fleet: " + M(i) + "failed: unknown group no-such-group-here"), std::string::npos) << run.out;
    EXPECT_FALSE(hosts->Exists(i, root + "/x.conf"));
  }
}

}  // namespace
