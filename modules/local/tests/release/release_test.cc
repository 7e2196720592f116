// Releases deployed by the real program: into scratch folders of this machine, and onto real
// sshd hosts (tests/fleet/sshhosts.h). Each case runs the plan first and then the run, and
// checks that the run did what the plan said.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "../fleet/sshhosts.h"
#include "remote/process.h"

// POSIX leaves it to the program to declare this variable. The test that kills a run hands it to
// posix_spawnp, so the child gets this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// As the streams are kept apart, a test can compare out alone with an exact text, while Says looks
// through both. The -1 marks a result that no run has filled in.
struct Outcome {
  int status = -1;
  std::string out, err;
  std::string All() const { return out + err; }
  bool Says(const std::string& text) const { return All().find(text) != std::string::npos; }
};

// A file that cannot be opened gives "", the same as an empty file. The path may lead through the
// current link, which is how the tests read what is being served.
std::string Slurp(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Missing parent folders are made first, and an existing file is replaced whole. The stream closes
// at the end of its statement, so a program started afterwards reads the complete text.
void Write(const std::string& path, const std::string& text) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path) << text;
}

// The names in a directory, sorted ("" for a directory that cannot be read).
std::vector<std::string> Names(const std::string& dir) {
  // directory_iterator promises no order, so the sort below is what lets tests use index 0, index
  // 1 and back() as older and newer releases. With the error code, a missing directory gives an
  // empty list instead of an exception.
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// lstat does not follow a link at the end of the path, so asking for current describes the link
// itself, while current/css/site.css still passes through it to the file. The struct is zeroed
// first, so a failed call does not leave random values in it.
struct stat Lstat(const std::string& path) {
  struct stat st {};
  ::lstat(path.c_str(), &st);
  return st;
}

// What a local scratch deployment shares: the content, the scripts, the program.
class Releases : public ::testing::Test {
 protected:
  // mkdtemp writes the chosen name over the X characters, so pattern must be a writable array and
  // not a pointer to a literal. The root is only named here and not created, which lets a test
  // check that a plan leaves it absent. The three files written here are behind the counts of
  // files written and linked in the tests.
  void SetUp() override {
    char pattern[] = "/tmp/local_release.XXXXXX";
    scratch = ::mkdtemp(pattern);
    root = scratch + "/srv/web";
    Write(scratch + "/content/index.html", "<h1>one</h1>\n");
    Write(scratch + "/content/css/site.css", "body {}\n");
    Write(scratch + "/content/img/logo.svg", "<svg/>\n");
  }
  void TearDown() override { fs::remove_all(scratch); }

  // The script: a Release line over root with props, then the copy of content into it.
  void Script(const std::string& props, const std::string& before = "", const std::string& host = "") {
    // before lands ahead of the Release line, and props and host among its properties; each must
    // be empty or whole lines ended by a newline. The root is taken as it stands at the time of
    // the call, and the earlier script is overwritten, so calling this again replaces the old
    // properties.
    Write(scratch + "/scripts/web.mrvl", "  target web\n" + before +
                                             "    ensure Release \"web\" => rel\n      root <- \"" + root + "\"\n" +
                                             props + host + "      @teardown preserve\n" +
                                             "    files.dir \"" + scratch + "\" \"content\" => content\n    files.copy content rel\n");
  }

  std::vector<std::string> Argv(const std::vector<std::string>& args) const {
    // "env" must stay the first element: RunAsNobody inserts another assignment right behind it,
    // and the test that kills a run starts this list through its first element.
    std::vector<std::string> argv = {"env", "PWD=" + scratch, "TMPDIR=" + scratch, MORVEL_PROGRAM, "-d",
                                     scratch + "/scripts", "-m", OSTREL_MODULE, "-m", LOCAL_MODULE};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  Outcome Run(const std::vector<std::string>& args = {"web"}) const {
    remote::ProcessResult r = remote::RunProcess(Argv(args));
    return {r.status, r.out, r.err};
  }
  Outcome Plan() const { return Run({"--plan", "web"}); }
  // The same run as the user nobody, from copies of the program, its library and the modules
  // in the scratch folder (the build folder may be private to root).
  Outcome RunAsNobody(const std::vector<std::string>& args = {"web"}) const {
    const std::string copies = scratch + "/program";
    // The copies are made on the first call and used again by later calls in the same test.
    if (!fs::exists(copies)) {
      fs::create_directories(copies);
      // The word after the shell text becomes $0 and the program's path becomes $1. ldd prints
      // lines such as "libmorvel.so => /some/libmorvel.so (0x...)", whose third field is the path.
      remote::ProcessResult library = remote::RunProcess(
          {"sh", "-c", "ldd \"$1\" | awk '/libmorvel/ {print $3}'", "ldd", MORVEL_PROGRAM});
      // Only the first line counts. If ldd named no such library the text is empty, and the copy
      // loop passes over it.
      std::string found = library.out.substr(0, library.out.find('\n'));
      for (const std::string& from : {std::string(MORVEL_PROGRAM), std::string(OSTREL_MODULE),
                                      std::string(LOCAL_MODULE), found})
        if (!from.empty()) fs::copy_file(from, copies + "/" + fs::path(from).filename().string());
    }
    std::vector<std::string> argv = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"};
    for (std::string a : Argv(args)) {
      // An argument is replaced only when the whole of it equals one of the built paths, so the
      // scratch paths and the options pass through unchanged.
      for (const char* built : {MORVEL_PROGRAM, OSTREL_MODULE, LOCAL_MODULE})
        if (a == built) a = copies + "/" + fs::path(built).filename().string();
      argv.push_back(a);
    }
    // The four words of setpriv take positions 0 to 3 and "env" is at 4, so position 5 is the
    // first place where env reads an assignment. The copied program needs it to find the copied
    // library.
    argv.insert(argv.begin() + 5, "LD_LIBRARY_PATH=" + copies);  // after "env"
    remote::ProcessResult r = remote::RunProcess(argv);
    return {r.status, r.out, r.err};
  }

  std::string Current() const {
    std::error_code ec;
    // A missing current, or one that is not a link, gives "" instead of an exception, because the
    // error goes to ec.
    return fs::read_symlink(root + "/current", ec).string();
  }
  std::vector<std::string> ReleaseNames() const { return Names(root + "/releases"); }

  std::string scratch, root;
};

// Each step starts from what the one before left: a first release, a rerun without changes, one
// changed file, one removed file.
TEST_F(Releases, AFirstReleaseAnUnchangedRerunAndAChangeThatLinksTheRest) {
  Script("");
  // A first release: the plan says it would create one and switch to it.
  Outcome plan = Plan();
  ASSERT_EQ(plan.status, 0) << plan.All();
  EXPECT_TRUE(plan.Says("current: (none) -> releases/(new)")) << plan.All();
  EXPECT_TRUE(plan.Says("files to write: 3")) << plan.All();
  EXPECT_FALSE(fs::exists(root)) << "a plan changes nothing";
  Outcome first = Run();
  ASSERT_EQ(first.status, 0) << first.All();
  ASSERT_EQ(ReleaseNames().size(), 1u);
  // The name is kept because later steps compare paths, inodes and order with this first release.
  const std::string one = ReleaseNames()[0];
  EXPECT_EQ(Current(), "releases/" + one);
  EXPECT_EQ(Slurp(root + "/current/index.html"), "<h1>one</h1>\n");
  EXPECT_TRUE(first.Says("3 written, 0 linked")) << first.All();

  // find reads which release is current.
  Write(scratch + "/scripts/look.mrvl", "  target look\n    find Release \"web\" => found\n      root <- \"" + root +
                                            "\"\n    show found\n");
  Outcome look = Run({"look"});
  // The whole of standard output is compared, so find must print the full path of the release and
  // nothing else there.
  EXPECT_EQ(look.out, root + "/releases/" + one + "\n") << look.All();

  // Unchanged: the plan says so, and the run makes no release and touches nothing.
  const struct stat releasesBefore = Lstat(root + "/releases"), currentBefore = Lstat(root + "/current");
  const struct stat fileBefore = Lstat(root + "/current/css/site.css");
  Outcome same = Plan();
  EXPECT_TRUE(same.Says("nothing would change")) << same.All();
  Outcome rerun = Run();
  ASSERT_EQ(rerun.status, 0) << rerun.All();
  EXPECT_TRUE(rerun.Says("no release made")) << rerun.All();
  EXPECT_EQ(ReleaseNames(), std::vector<std::string>{one});
  const struct stat releasesAfter = Lstat(root + "/releases"), currentAfter = Lstat(root + "/current");
  // Seconds and nanoseconds are both compared, since either one alone could match by chance.
  EXPECT_EQ(releasesAfter.st_mtim.tv_nsec, releasesBefore.st_mtim.tv_nsec);
  EXPECT_EQ(releasesAfter.st_mtim.tv_sec, releasesBefore.st_mtim.tv_sec);
  // The same inode shows that the link was left alone and not replaced by a new one with the same
  // target.
  EXPECT_EQ(currentAfter.st_ino, currentBefore.st_ino);
  EXPECT_EQ(Lstat(root + "/current/css/site.css").st_ino, fileBefore.st_ino);

  // One file changed: the plan names it; the new release shares the others' inodes.
  Write(scratch + "/content/index.html", "<h1>two</h1>\n");
  Outcome changed = Plan();
  EXPECT_TRUE(changed.Says("files to write: 1\n        index.html")) << changed.All();
  EXPECT_TRUE(changed.Says("current: releases/" + one + " -> releases/(new)")) << changed.All();
  Outcome second = Run();
  ASSERT_EQ(second.status, 0) << second.All();
  // Of the three files only index.html differs, hence 1 written and 2 linked.
  EXPECT_TRUE(second.Says("1 written, 2 linked")) << second.All();
  ASSERT_EQ(ReleaseNames().size(), 2u);
  const std::string two = ReleaseNames()[1];
  // The name of a later release must sort after the earlier one; every use of index 1 as the newer
  // release rests on this.
  EXPECT_GT(two, one);
  EXPECT_EQ(Current(), "releases/" + two);
  EXPECT_EQ(Slurp(root + "/current/index.html"), "<h1>two</h1>\n");
  // The older release must keep its own text. Had the new text gone into a file shared by a hard
  // link, this would read two.
  EXPECT_EQ(Slurp(root + "/releases/" + one + "/index.html"), "<h1>one</h1>\n");
  for (const char* same : {"css/site.css", "img/logo.svg"})
    EXPECT_EQ(Lstat(root + "/releases/" + two + "/" + same).st_ino,
              Lstat(root + "/releases/" + one + "/" + same).st_ino)
        << same;
  EXPECT_NE(Lstat(root + "/releases/" + two + "/index.html").st_ino,
            Lstat(root + "/releases/" + one + "/index.html").st_ino);

  // A file removed from the tree is a change too: the new release leaves it out.
  fs::remove(scratch + "/content/img/logo.svg");
  // No file has new content here, so it is the absence alone that makes the plan announce a
  // release.
  Outcome removed = Plan();
  EXPECT_TRUE(removed.Says("the new release leaves out: 1\n        img/logo.svg")) << removed.All();
  ASSERT_EQ(Run().status, 0);
  EXPECT_FALSE(fs::exists(root + "/current/img/logo.svg"));
}

// A source file the run cannot open never reaches the release: it is not switched to.
TEST_F(Releases, ASourceFileThatCannotBeOpenedLeavesTheReleaseUnfinished) {
  // Root can open a file whatever its mode, so the failure appears only under another user, and
  // only root can change to that user.
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to make a file only root can read, then to run as nobody";
  // mkdtemp makes a folder that only its owner can enter, so it is opened up for the other user.
  // The srv folder is handed over as well, because the program has to create the root inside it.
  ASSERT_EQ(::chmod(scratch.c_str(), 0755), 0);
  fs::create_directories(scratch + "/srv");
  ASSERT_EQ(::chown((scratch + "/srv").c_str(), 65534, 65534), 0);
  ASSERT_EQ(::chown(scratch.c_str(), 65534, 65534), 0);  // TMPDIR
  Script("");
  Outcome first = RunAsNobody();
  ASSERT_EQ(first.status, 0) << first.All();
  const std::string before = Current();
  Write(scratch + "/content/index.html", "<h1>two</h1>\n");
  Write(scratch + "/content/css/private.css", "secret\n");
  // The file belongs to root and has no permission bits, so nobody sees its name in the css folder
  // but cannot open it. The program therefore meets the failure while pouring, after it has listed
  // the file.
  ASSERT_EQ(::chmod((scratch + "/content/css/private.css").c_str(), 0), 0);
  Outcome missed = RunAsNobody();
  EXPECT_NE(missed.status, 0) << missed.All();
  EXPECT_TRUE(missed.Says("1 files of the source could not be poured (css/private.css first)")) << missed.All();
  EXPECT_TRUE(missed.Says("nothing was switched")) << missed.All();
  EXPECT_EQ(Current(), before);
  // The release that was begun stays beside the good one, and its name shows that it was not
  // finished.
  ASSERT_EQ(ReleaseNames().size(), 2u);
  EXPECT_NE(ReleaseNames()[1].find(".unfinished"), std::string::npos);
}

// A Command waiting for the release runs where it switched, and only there: not after a run
// that made no release; its plan says the same.
TEST_F(Releases, ACommandWaitingForTheReleaseRunsOnlyWhenItSwitched) {
  const std::string log = scratch + "/reloads";
  Script("");
  // Slurp reads the script before Write opens and empties the same file, so the Command is added
  // at the end of what Script wrote.
  Write(scratch + "/scripts/web.mrvl", Slurp(scratch + "/scripts/web.mrvl") +
                                           "    ensure Command \"reload\"\n      argv <- [\"sh\", \"-c\", \"echo reloaded >> " +
                                           log + "\"]\n      when <- [rel]\n      @teardown preserve\n");
  ASSERT_EQ(Run().status, 0);
  // The command appends one line each time it runs, so the number of lines in the log is the
  // number of runs.
  EXPECT_EQ(Slurp(log), "reloaded\n");
  Outcome plan = Plan();
  EXPECT_TRUE(plan.Says("nothing would change")) << plan.All();
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Slurp(log), "reloaded\n") << "an unchanged tree switches nothing";
  Write(scratch + "/content/index.html", "<h1>two</h1>\n");
  Outcome changed = Plan();
  EXPECT_TRUE(changed.Says("Command reload")) << changed.All();
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Slurp(log), "reloaded\nreloaded\n");
}

// With keep 2 the third run removes release 0, and the fourth removes release 1 and leaves 2 and
// 3. The folder made by hand is neither removed nor counted as one of the two.
TEST_F(Releases, KeepRemovesTheOldestButNeverTheOneBeforeNorOneMadeByHand) {
  Script("      keep <- 2\n");
  std::vector<std::string> made;
  for (int n = 0; n < 4; n++) {
    Write(scratch + "/content/index.html", "version " + std::to_string(n) + "\n");
    // The plan is taken before the fourth run, when made holds three names. It lists only made[1],
    // because the third run has already removed made[0].
    if (n == 3) {
      Outcome plan = Plan();
      EXPECT_TRUE(plan.Says("releases to remove (keep 2): 1\n        " + root + "/releases/" + made[1])) << plan.All();
    }
    ASSERT_EQ(Run().status, 0);
    // sizeof counts the closing zero of the literal, so 10 - 1 = 9 characters are cut and the bare
    // release name remains.
    made.push_back(Current().substr(sizeof "releases/" - 1));
    // This waits until the first run has created the releases folder, so the later runs find the
    // extra folder already there.
    if (n == 0) fs::create_directories(root + "/releases/by-hand");
  }
  EXPECT_EQ(ReleaseNames(), (std::vector<std::string>{made[2], made[3], "by-hand"}));
  EXPECT_EQ(Current(), "releases/" + made[3]);
}

// The run is started without waiting for it, so that it can be stopped half way. Whether that
// moment is caught depends on timing, so a run that was too quick skips the test and does not fail
// it.
TEST_F(Releases, AKilledRunLeavesCurrentAsItWasAndTheNextRunSweepsItsRelease) {
  Script("");
  ASSERT_EQ(Run().status, 0);
  const std::string before = Current();
  // Enough changed files that the pour is seen going on; stopped there, then killed.
  for (int i = 0; i < 400; i++) Write(scratch + "/content/many/f" + std::to_string(i), std::to_string(i) + "\n");
  std::vector<std::string> argv = Argv({"web"});
  std::vector<char*> c;
  // The pointers lead into the strings of argv, so argv must outlive the spawn and must not change
  // after this loop. posix_spawnp finds the end of the list by the null pointer added below.
  for (std::string& a : argv) c.push_back(a.data());
  c.push_back(nullptr);
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  // Descriptor 2 is standard error, so the log of the killed run does not mix with the test's
  // output.
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  // c[0] is "env", looked up in PATH. env replaces itself with the program and keeps the process
  // id, so the signals below reach the program itself.
  ASSERT_EQ(posix_spawnp(&pid, c[0], &quiet, nullptr, c.data(), environ), 0);
  posix_spawn_file_actions_destroy(&quiet);
  bool seen = false;
  // At most 20000 looks with 200 microseconds between them, so the wait gives up after about 4
  // seconds of sleep.
  for (int tries = 0; tries < 20000 && !seen; tries++) {
    for (const std::string& name : ReleaseNames())
      if (name.size() > 11 && name.compare(name.size() - 11, 11, ".unfinished") == 0) seen = true;
    if (!seen) std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  ::kill(pid, SIGSTOP);
  // The link is read after the stop signal and before the kill, to tell whether the run was caught
  // before its switch. The child is then killed and reaped before any skip, so none is left
  // behind.
  const bool stillPouring = Current() == before;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
  if (!seen || !stillPouring) GTEST_SKIP() << "the pour was over before it could be stopped";
  EXPECT_EQ(Current(), before);
  ASSERT_EQ(ReleaseNames().size(), 2u);
  const std::string left = ReleaseNames()[1];
  Outcome plan = Plan();
  EXPECT_TRUE(plan.Says("unfinished releases to remove: 1\n        " + root + "/releases/" + left)) << plan.All();
  Outcome next = Run();
  ASSERT_EQ(next.status, 0) << next.All();
  EXPECT_TRUE(next.Says("removed " + root + "/releases/" + left + " and everything in it")) << next.All();
  // Two again: the release from before and the new one. The unfinished folder is gone, or there
  // would be three.
  EXPECT_EQ(ReleaseNames().size(), 2u);
  EXPECT_NE(Current(), before);
  // f399 is the last of the 400 files written above, so the new release holds what the killed run
  // may not have reached.
  EXPECT_EQ(Slurp(root + "/current/many/f399"), "399\n");
}

TEST_F(Releases, AFailingCheckSwitchesBackAndRemovesTheReleaseItTried) {
  const std::string flag = scratch + "/healthy";
  // The last element, "web", becomes $0 of the shell text, so the line printed is "probing web".
  // That shows the list reaches the command as separate arguments. The test comes last and decides
  // the exit status.
  Script("      check <- [\"sh\", \"-c\", \"echo probing $0; test -f " + flag + "\", \"web\"]\n");
  // The check runs on the first release too, so the flag must exist before it.
  Write(flag, "");
  ASSERT_EQ(Run().status, 0);
  const std::string good = Current();
  fs::remove(flag);
  Write(scratch + "/content/index.html", "broken\n");
  Outcome plan = Plan();
  EXPECT_TRUE(plan.Says("check to run: 1")) << plan.All();
  Outcome bad = Run();
  EXPECT_NE(bad.status, 0) << bad.All();
  EXPECT_TRUE(bad.Says("local: Release web: check: probing web")) << bad.All();
  EXPECT_TRUE(bad.Says("the check exited with status 1; every machine was switched back")) << bad.All();
  EXPECT_EQ(Current(), good);
  // Only the good release is left: the failed one was removed in the same run, not merely switched
  // away from.
  EXPECT_EQ(ReleaseNames().size(), 1u);

  // Out of time is a failure too.
  Script("      check <- [\"sleep\", \"5\"]\n      checkTimeout <- 1\n");
  // The new script has no flag check any more, only a sleep of 5 seconds against a limit of 1. The
  // content still says broken, which differs from the good release, so there is again a release to
  // try.
  Outcome slow = Run();
  EXPECT_NE(slow.status, 0);
  EXPECT_TRUE(slow.Says("the check did not end within 1 s")) << slow.All();
  EXPECT_EQ(Current(), good);
}

TEST_F(Releases, BadInputIsReportedAtItsLineBeforeAnythingChanges) {
  // Each case adds props to the script, or prepares the root with layout, or does neither when
  // both are empty; says is a part of the message that must appear.
  struct {
    const char* name;
    std::string props;
    std::function<void(const std::string&)> layout;
    const char* says;
  } cases[] = {
      {"relative root", "", nullptr, "must be an absolute path: srv/web"},
      {"keep below 1", "      keep <- 0\n", nullptr, "the keep of Release web must be a whole number from 1"},
      {"empty check", "      check <- []\n", nullptr, "the check of Release web must be a list of texts"},
      {"current is a directory", "", [](const std::string& r) { fs::create_directories(r + "/current"); },
       "/current is a directory, not a symbolic link to a release; nothing is changed"},
      {"current is a file", "", [](const std::string& r) { Write(r + "/current", "x"); },
       "/current is a file, not a symbolic link to a release; nothing is changed"},
      {"current points elsewhere", "", [](const std::string& r) {
         // The root has to exist before the link can be made in it. The target is a real
         // directory, so the link is refused for where it points and not for being broken.
         fs::create_directories(r);
         fs::create_directory_symlink("/tmp", r + "/current");
       },
       "/current points to /tmp, not to a release in"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This removes what the case before left under the root, so that each case starts without one.
    fs::remove_all(scratch + "/srv");
    // The root is changed only while Script writes it into the file. It is put back at once, so
    // layout and the comparison of names work on the absolute path.
    const std::string saved = root;
    if (std::string(c.name) == "relative root") root = "srv/web";
    Script(c.props);
    root = saved;
    if (c.layout) c.layout(root);
    // The names are taken after layout has run, so what the case itself put there counts as the
    // starting state.
    const auto before = fs::exists(root) ? Names(root) : std::vector<std::string>{};
    // The plan goes first and must fail with the same message as the run. The names are compared
    // after both, so a change made by either would show.
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--plan", "web"}, std::vector<std::string>{"web"}}) {
      Outcome r = Run(args);
      EXPECT_NE(r.status, 0) << r.All();
      EXPECT_TRUE(r.Says(c.says)) << r.All();
      EXPECT_TRUE(r.Says("==> ")) << "the report shows its line: " << r.All();
    }
    EXPECT_EQ(fs::exists(root) ? Names(root) : std::vector<std::string>{}, before) << "nothing changed";
  }
}

TEST_F(Releases, RollbackSwitchesToTheReleaseBeforeAndPoursNothing) {
  Script("");
  std::vector<std::string> made;
  // Three releases are made one after another, and made keeps each as the full link target,
  // "releases/" included, to compare with Current as it is.
  for (const char* version : {"one", "two", "three"}) {
    Write(scratch + "/content/index.html", std::string(version) + "\n");
    ASSERT_EQ(Run().status, 0);
    made.push_back(Current());
  }
  // The tree changed again: a rollback pours none of it and makes no release.
  Write(scratch + "/content/index.html", "four\n");
  Outcome plan = Run({"--plan", "--rollback", "web"});
  ASSERT_EQ(plan.status, 0) << plan.All();
  EXPECT_TRUE(plan.Says("current: " + made[2] + " -> " + made[1])) << plan.All();
  EXPECT_FALSE(plan.Says("files to write")) << plan.All();
  EXPECT_EQ(Current(), made[2]) << "a plan changes nothing";
  Outcome back = Run({"--rollback", "web"});
  ASSERT_EQ(back.status, 0) << back.All();
  EXPECT_EQ(Current(), made[1]);
  // The release rolled back from is kept, so all three are still there.
  EXPECT_EQ(ReleaseNames().size(), 3u);
  EXPECT_EQ(Slurp(root + "/current/index.html"), "two\n");
  // A second rollback counts from the current release and not from the newest, so it goes on from
  // two to one and does not return to three.
  ASSERT_EQ(Run({"--rollback", "web"}).status, 0);
  EXPECT_EQ(Current(), made[0]);
  // Nothing before the first: a clear error, and nothing changes.
  Outcome none = Run({"--rollback", "web"});
  EXPECT_NE(none.status, 0);
  EXPECT_TRUE(none.Says("cannot roll back: no finished release before " + made[0] + " to roll back to")) << none.All();
  // The plan must foretell the same stop, so the lack of an earlier release can be seen without
  // trying the rollback.
  EXPECT_TRUE(Run({"--plan", "--rollback", "web"}).Says("the rollback would stop with"));
  EXPECT_EQ(Current(), made[0]);
  // The next ordinary run makes a release newer than all of them.
  ASSERT_EQ(Run().status, 0);
  EXPECT_EQ(Slurp(root + "/current/index.html"), "four\n");
  // The current release was the oldest before this run, yet the new name must sort last, after
  // three as well; otherwise a later rollback would count from the wrong place.
  EXPECT_EQ(Current(), "releases/" + ReleaseNames().back());
}

}  // namespace
