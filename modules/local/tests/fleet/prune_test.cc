// prune and exclude on a group's Directory, and diffs of a group's plan, by the real program
// against real sshd hosts: each machine is pruned to the source, links inside pointing out of
// the tree are removed and never followed, excluded names are neither sent nor removed, and the
// plan lists, per machine, exactly what the run then removes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "remote/process.h"
#include "sshhosts.h"

namespace {

namespace fs = std::filesystem;

struct Outcome {
  int status = -1;
  std::string out, err;
};

// The lines of text that begin with prefix, the prefix taken off.
std::vector<std::string> After(const std::string& text, const std::string& prefix) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (line.rfind(prefix, 0) == 0) lines.push_back(line.substr(prefix.size()));
  return lines;
}

class FleetPrune : public ::testing::Test {
 protected:
  void SetUp() override {
    hosts = std::make_unique<fleettest::SshHosts>(3);
    if (!hosts->Available()) GTEST_SKIP() << hosts->Why();
    work = hosts->Scratch() + "/work";
    tmp = hosts->Scratch() + "/tmp";
    fs::create_directories(work + "/content/sub");
    fs::create_directories(work + "/content/.git");
    fs::create_directories(tmp);
    std::ofstream(work + "/content/index.html") << "<h1>new</h1>\n";
    std::ofstream(work + "/content/sub/page.html") << "page\n";
    std::ofstream(work + "/content/.git/HEAD") << "ref: main\n";
    root = hosts->Root() + "/site";
    std::ofstream(hosts->Scratch() + "/hosts.envs") << hosts->ConnectionEnvs();
    const std::string scripts = hosts->Scratch() + "/scripts";
    fs::create_directories(scripts);
    std::ofstream(scripts + "/prune.mrvl")
        << "  target fleet\n    env \"FLEET_ADDRESSES\" => addresses\n    env \"FLEET_PORT\" => port\n"
           "    env \"FLEET_KEY\" => key\n    env \"FLEET_KNOWN_HOSTS\" => known\n"
           "    ensure Host \"web\" => web\n      addresses <- addresses\n      port <- port\n"
           "      user <- \"root\"\n      identity <- key\n      known_hosts <- known\n      @teardown preserve\n"
           "    ensure Directory \"site\" => dir\n      host <- web\n      path <- \""
        << root
        << "\"\n      prune <- true\n      exclude <- [\".git\", \"*.swp\"]\n      @teardown preserve\n"
           "    files.dir \""
        << work << "\" \"content\" => content\n    files.copy content dir\n";
    argv = {"env", "TMPDIR=" + tmp, MORVEL_PROGRAM, "-d", scripts, "-d", hosts->Scratch(), "-e", "hosts",
            "-m",  OSTREL_MODULE, "-m", LOCAL_MODULE};
  }

  Outcome Run(const std::vector<std::string>& args) const {
    std::vector<std::string> full = argv;
    full.insert(full.end(), args.begin(), args.end());
    remote::ProcessResult r = remote::RunProcess(full);
    return {r.status, r.out, r.err};
  }
  std::string Sh(int i, const std::string& script) const { return hosts->On(i, {"sh", "-c", script, "sh", root}); }
  std::string Machine(int i) const { return "web " + hosts->Address(i) + ": "; }

  std::unique_ptr<fleettest::SshHosts> hosts;
  std::string work, tmp, root;
  std::vector<std::string> argv;
};

TEST_F(FleetPrune, EachMachineIsPrunedToTheSourceAsItsPlanSaysAndExcludedNamesStay) {
  // Machine 0 has extraneous files, a whole old tree, links pointing out of the tree and
  // excluded names; machine 1 is the source already; machine 2 has nothing yet.
  Sh(0, "mkdir -p \"$1/old/deep\" \"$1/sub\" /outside && echo t >/outside/t && echo x >\"$1/old/deep/x\" &&"
        "echo s >\"$1/sub/stale\" && echo k >\"$1/keep.swp\" && ln -s /outside \"$1/linkdir\" &&"
        "ln -s /outside/t \"$1/sub/linkfile\" && echo old >\"$1/index.html\"");
  Sh(1, "mkdir -p \"$1/sub\" && echo '<h1>new</h1>' >\"$1/index.html\" && echo page >\"$1/sub/page.html\"");

  Outcome plan = Run({"--plan", "--diff", "fleet"});
  ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
  std::vector<std::string> listed = After(plan.out, "        ");
  const std::string title = "      " + Machine(0) + "entries to remove (not in the source): ";
  ASSERT_EQ(After(plan.out, title), std::vector<std::string>{"6"}) << plan.out;
  EXPECT_TRUE(After(plan.out, "      " + Machine(1)).empty()) << "machine 1 matches its source: " << plan.out;
  EXPECT_TRUE(After(plan.out, "      " + Machine(2) + "entries to remove").empty()) << plan.out;
  // The diff of the file machine 0 would replace, read there.
  EXPECT_EQ(After(plan.out, "      diff " + Machine(0) + root + "/index.html:").size(), 1u) << plan.out;
  EXPECT_EQ(After(plan.out, "        -old").size(), 1u) << plan.out;
  EXPECT_EQ(plan.out.find("diff " + Machine(1)), std::string::npos) << plan.out;
  EXPECT_EQ(Sh(0, "cat \"$1/old/deep/x\""), "x\n") << "the plan changed nothing";

  Outcome run = Run({"fleet"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_NE(run.err.find("local: " + Machine(0) + "pruned " + root + ": 6 entries removed"), std::string::npos)
      << run.err;
  // What the plan listed is what went: the tree now holds the source and the excluded name.
  EXPECT_EQ(Sh(0, "cd \"$1\" && find . | sort"), ".\n./index.html\n./keep.swp\n./sub\n./sub/page.html\n");
  EXPECT_EQ(Sh(0, "cat /outside/t"), "t\n") << "what a link pointed to is untouched";
  for (int i : {1, 2}) EXPECT_EQ(Sh(i, "cd \"$1\" && find . | sort"), ".\n./index.html\n./sub\n./sub/page.html\n");

  // Excluded names that appear later on a machine stay; a rerun removes nothing else.
  Sh(2, "mkdir -p \"$1/.git\" && echo theirs >\"$1/.git/config\" && echo extra >\"$1/extra\"");
  Outcome again = Run({"fleet"});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(Sh(2, "cat \"$1/.git/config\"; [ -e \"$1/extra\" ] || echo gone"), "theirs\ngone\n");
  EXPECT_NE(again.err.find("local: " + Machine(2) + "pruned " + root + ": 1 entries removed"), std::string::npos)
      << again.err;
  EXPECT_EQ(Run({"--check", "fleet"}).status, 0);
}

TEST_F(FleetPrune, APruneOnAMachineNeverEntersAnotherFileSystem) {
  Sh(0, "mkdir -p \"$1/mnt\" \"$1/sub\"");
  if (hosts->On(0, {"mount", "-t", "tmpfs", "tmpfs", root + "/mnt"}).rfind("<failed", 0) == 0 ||
      hosts->On(0, {"mount", "-t", "tmpfs", "tmpfs", root + "/sub"}).rfind("<failed", 0) == 0)
    GTEST_SKIP() << "cannot mount inside the host's namespace here";
  Sh(0, "echo kept >\"$1/mnt/kept\" && echo theirs >\"$1/sub/theirs\"");
  Outcome run = Run({"fleet"});
  EXPECT_EQ(run.status, 0) << run.out << run.err;
  // A mount point the source does not have stays whole; one it has is poured into, not pruned.
  EXPECT_EQ(Sh(0, "cat \"$1/mnt/kept\" \"$1/sub/theirs\" \"$1/sub/page.html\""), "kept\ntheirs\npage\n");
  hosts->On(0, {"umount", root + "/mnt"});
  hosts->On(0, {"umount", root + "/sub"});
}

TEST_F(FleetPrune, NamesTheSourceHoldsAndDoesNotSendAreNeitherSentNorPruned) {
  // A link to a directory and a name of the module's temporaries: skipped as locally, and what
  // a machine has under those names stays.
  fs::create_directory_symlink("sub", work + "/content/current");
  std::ofstream(work + "/content/.morvel-abcdefabcdef.tmp") << "reserved\n";
  Sh(0, "mkdir -p \"$1/current\" && echo mine >\"$1/current/x\" && echo old >\"$1/stale\"");
  Outcome run = Run({"fleet"});
  ASSERT_EQ(run.status, 0) << run.out << run.err;
  EXPECT_EQ(Sh(0, "cd \"$1\" && find . | sort"), ".\n./current\n./current/x\n./index.html\n./sub\n./sub/page.html\n");
  EXPECT_EQ(Sh(1, "cd \"$1\" && find . | sort"), ".\n./index.html\n./sub\n./sub/page.html\n");
}

}  // namespace
