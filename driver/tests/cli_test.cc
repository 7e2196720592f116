// The morvel program run as a user runs it: arguments in, standard output, standard error and
// the exit status out. The modules are the test modules built beside this test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

// What one run leaves behind, with the whole text of both streams.
struct Outcome {
  std::string out;
  std::string err;
  int status = -1;  // the exit status, or 128 + the signal
};

// Reads in binary so that the bytes compare exactly. A file that cannot be opened gives an empty
// string, not an error.
std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

// A folder with a fresh name under /tmp that is deleted with its content when the object ends.
// Pass it by reference, as RunMorvel does: a copy would delete the folder at its own end while the
// original still needs it.
class Scratch {
 public:
  Scratch() {
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char tmpl[] = "/tmp/morvel_cli.XXXXXX";
    root_ = mkdtemp(tmpl);
  }
  ~Scratch() { std::filesystem::remove_all(root_); }
  std::string Dir(const std::string& name) const {
    std::string path = root_ + "/" + name;
    // Creates missing parents too, and a folder that already exists is no error.
    std::filesystem::create_directories(path);
    return path;
  }
  std::string Write(const std::string& name, const std::string& content) const {
    std::string path = root_ + "/" + name;
    // The folders on the way are made as needed, so writing scripts/unreadable.envs/x also creates
    // a directory called unreadable.envs, which the start-up table relies on.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    // The temporary stream is closed at the end of this statement, so the content is written out
    // before the path is handed back.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  const std::string& root() const { return root_; }

 private:
  std::string root_;
};

// Runs morvel with args; env adds variables; cwd is the working directory (the scratch root if
// empty). Standard output and standard error go to files, as through a pipe: fully buffered.
Outcome RunMorvel(const Scratch& scratch, const std::vector<std::string>& args,
                  const std::map<std::string, std::string>& env = {}, const std::string& cwd = "",
                  const std::string& bin = MORVEL_BIN) {
  // The same two files serve the later runs of a test; opening them with O_TRUNC discards what the
  // run before left.
  std::string outPath = scratch.root() + "/.stdout", errPath = scratch.root() + "/.stderr";
  pid_t pid = fork();
  // From here to _exit the code runs in the child, so the changes to descriptors, working
  // directory and environment do not touch the test process.
  if (pid == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(out, 1);
    dup2(err, 2);
    // Statuses 126 and 127 mark a run that did not get as far as the program. _exit is used so
    // that the child does not run the exit handlers, or flush the buffers, that it inherited from
    // the test.
    if (chdir((cwd.empty() ? scratch.root() : cwd).c_str()) != 0) _exit(126);
    // Settings from the environment in which the tests run must not leak into the program. They
    // are removed before env is applied, so a case can still set them itself.
    unsetenv("MORVEL_REC_SHOW");
    unsetenv("MORVEL_MODULE_PATH");
    for (const auto& [name, value] : env) setenv(name.c_str(), value.c_str(), 1);
    // execv takes pointers to non-const characters but does not change them, hence the casts. By
    // custom the first entry is the program itself, and a null pointer must end the list.
    std::vector<char*> argv{const_cast<char*>(bin.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(bin.c_str(), argv.data());
    _exit(127);
  }
  int status = 0;
  // Waiting comes before reading the files, since the output is complete only once the program has
  // ended.
  waitpid(pid, &status, 0);
  Outcome outcome{Slurp(outPath), Slurp(errPath), -1};
  // A run killed by signal 6 (abort), for example, gives 134, so a crash cannot be mistaken for
  // one of the small statuses the tests expect.
  outcome.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  return outcome;
}

// The folder is named three times because three layers report it: the failed open, the listing
// around it and the program on top. For /x the text ends in "open /x: No such file or directory".
std::string NoSuchDir(const std::string& dir) {
  return "could not read dir " + dir + ": could not read script directory " + dir + ": open " + dir +
         ": No such file or directory\n";
}

// GoogleTest builds a new fixture for each test, so files written by one test are not seen by
// another.
class Cli : public testing::Test {
 protected:
  // Must stay above dir, whose initializer uses it: members are initialized in the order of their
  // declaration.
  Scratch scratch;
  std::string dir = scratch.Dir("scripts");
  // The test module whose main handler prints the arguments it received as "args: [..] [..]". An
  // output that starts this way therefore proves that the handler ran.
  const std::string rec = MODULE_RECORDER;
};

TEST_F(Cli, StartUpTable) {
  // Never created, so it serves both as a folder that cannot be read and, with .so added, as a
  // module that cannot be opened.
  const std::string missing = scratch.root() + "/none";
  const std::string noentry = MODULE_NOENTRY, failing = MODULE_FAILING, wrongmain = MODULE_WRONGMAIN;
  scratch.Write("scripts/unreadable.envs/x", "");  // a directory where an environment file is expected
  // Appears on standard error together with status 2, the status of a stop. The argument and
  // loading errors in the table go to standard output and end with status 1.
  const std::string noMain = "main handler was not a MainHandler\n";
  // Before that stop, a log line says which module a run needs first.
  const std::string loadCore =
      "no loaded module runs targets: load the core module first (-m ostrel.so, then -m local.so for its kinds)\n";
  // An option takes the next argument as its value whatever it looks like: "-d -e" looks for
  // scripts in a folder called -e, and "-e -m" wants a file called -m.envs. Arguments that match
  // no option exactly, such as -dx or -d=y, are passed on to the main handler in their order.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    int status;
    std::string errHas = "";     // standard error contains this
    std::string errHasNot = "";  // and not this
  } cases[] = {
      {"no arguments", {}, "Usage: morvel [-m|--module module] <target> ...\n", 1},
      {"no -d", {"target1"}, "no script directories specified", 1},
      {"-d without value", {"-d"}, "there is no argument dir\n", 1},
      {"-e without value", {"-d", dir, "-e"}, "there is no argument env\n", 1},
      {"-m without value", {"-d", dir, "-m"}, "there is no argument module\n", 1},
      {"--module without value", {"-d", dir, "--module"}, "there is no argument module\n", 1},
      {"-e taken as the directory", {"-d", "-e"}, NoSuchDir("-e"), 1, "loading scripts from -e", "reading envs"},
      {"unreadable directory", {"-d", dir, "-d", missing, "-m", rec}, NoSuchDir(missing), 1},
      {"environment file nowhere",
       {"-d", dir, "-e", "prod", "-m", rec},
       "did not find any files called prod.envs in the specified directories\n",
       1,
       "reading envs from prod.envs"},
      {"option value that looks like an option",
       {"-d", dir, "-e", "-m", rec},
       "did not find any files called -m.envs in the specified directories\n",
       1},
      {"unreadable environment file",
       {"-d", dir, "-e", "unreadable"},
       "did not find any files called unreadable.envs in the specified directories\n",
       1,
       "Failed to read " + dir + "/unreadable.envs: read " + dir + "/unreadable.envs: Is a directory\n"},
      {"module that cannot be opened",
       {"-d", dir, "-m", missing + ".so", "-m", rec},
       "Could not open module " + missing + ".so: " + missing +
           ".so: cannot open shared object file: No such file or directory\n",
       1},
      {"module whose RegisterWithDriver fails",
       {"-d", dir, "-m", failing, "-m", rec},
       "Could not open module " + failing + ": refusing to register\n",
       1},
      {"no module", {"-d", dir, "target"}, "", 2, loadCore + noMain},
      {"module without RegisterWithDriver only", {"-d", dir, "-m", noentry}, "", 2, loadCore + noMain},
      {"module without RegisterWithDriver is skipped",
       {"-d", dir, "-m", noentry, "--module", rec, "t"},
       "args: [t]\n",
       0,
       "ignoring module " + noentry + " as it does not have RegisterWithDriver"},
      {"main handler that is not a MainHandler", {"-d", dir, "-m", wrongmain}, "", 2, noMain},
      {"arguments pass through in order",
       {"target1", "-d", dir, "--teardown", "-m", rec, "target2"},
       "args: [target1] [--teardown] [target2]\n",
       0,
       "loading scripts from " + dir + "\n"},
      {"options in front",
       {"-d", dir, "-m", rec, "target1", "--teardown", "target2"},
       "args: [target1] [--teardown] [target2]\n",
       0},
      {"look-alikes are not options",
       {"-d", dir, "-m", rec, "-dx", "-d=y", "--destroy", "-M", ""},
       "args: [-dx] [-d=y] [--destroy] [-M] []\n",
       0},
      {"no arguments for the main handler", {"-d", dir, "-m", rec}, "args:\n", 0},
      {"user errors are written unchanged and fail the run",
       {"-d", dir, "-m", rec, "--user-error"},
       "args: [--user-error]\nxy\n",
       1},
      {"output before a stop is kept", {"-d", dir, "-m", rec, "--stop"}, "args: [--stop]\n", 2, "recorder stopped\n"},
  };
  // Standard output is compared as a whole. Standard error is only searched, because its log lines
  // begin with the time of the run.
  for (const auto& c : cases) {
    Outcome got = RunMorvel(scratch, c.args);
    EXPECT_EQ(got.out, c.out) << c.name;
    EXPECT_EQ(got.status, c.status) << c.name << "\nstderr: " << got.err;
    if (!c.errHas.empty()) {
      EXPECT_NE(got.err.find(c.errHas), std::string::npos) << c.name << "\nstderr: " << got.err;
    }
    if (!c.errHasNot.empty()) {
      EXPECT_EQ(got.err.find(c.errHasNot), std::string::npos) << c.name << "\nstderr: " << got.err;
    }
  }
}

TEST_F(Cli, LogLinesAreTimestamped) {
  Outcome got = RunMorvel(scratch, {"-d", dir, "-m", rec});
  // Only the first line is examined. It is the message about the script folder, logged before the
  // module is dealt with.
  std::istringstream lines(got.err);
  std::string first;
  std::getline(lines, first);
  // 2025/09/26 08:50:35 loading scripts from ...
  ASSERT_GE(first.size(), 20u) << got.err;
  // Picks out the separators and leaves the digits alone, since those change from run to run. In
  // "2025/09/26 08:50:35 " the positions 4, 7, 10, 13, 16 and 19 hold two slashes, a blank, two
  // colons and a blank.
  EXPECT_EQ(first.substr(4, 1) + first.substr(7, 1) + first.substr(10, 1) + first.substr(13, 1) + first.substr(16, 1) +
                first.substr(19, 1),
            "// :: ")
      << first;
  // The time stamp takes 20 characters including the blank behind it, so the message itself starts
  // at position 20.
  EXPECT_EQ(first.substr(20), "loading scripts from " + dir) << first;
}

TEST_F(Cli, EnvironmentFilesOfEveryDirectoryApplyInOrderBeforeModulesLoad) {
  std::string second = scratch.Dir("more");
  scratch.Write("scripts/prod.envs", "# first\nMV_A=secret-a1\nMV_B=secret-b1\n");
  // MV_B is set three times in all, and secret-b3, the last one, wins. The first line here has a
  // blank before the =, so it sets a different variable whose name ends in that blank.
  scratch.Write("more/prod.envs", "  MV_B = secret-b2\nMV_B=secret-b3\n");
  // Present in the second folder only: a name given with -e need not exist in every folder.
  scratch.Write("more/other.envs", "MV_C=secret-c\n");
  // MORVEL_REC_SHOW lists the variables that the recorder prints, among them the name with the
  // trailing blank. MV_D comes from the caller and occurs in no file, so it must pass through
  // unchanged.
  Outcome got = RunMorvel(scratch, {"-d", dir, "-d", second, "-e", "prod", "-e", "other", "-m", rec},
                          {{"MORVEL_REC_SHOW", "MV_A,MV_B,MV_B ,MV_C,MV_D"}, {"MV_D", "kept"}});
  EXPECT_EQ(got.out, "args:\nMV_A=secret-a1\nMV_B=secret-b3\nMV_B = secret-b2\nMV_C=secret-c\nMV_D=kept\n");
  EXPECT_EQ(got.status, 0);
  EXPECT_NE(got.err.find("reading envs from prod.envs"), std::string::npos) << got.err;
  EXPECT_NE(got.err.find("MV_C"), std::string::npos) << got.err;
  // The values from the files all contain the word secret, so a single search shows whether any of
  // them was logged.
  EXPECT_EQ(got.err.find("secret"), std::string::npos) << "values must never be logged:\n" << got.err;
}

TEST_F(Cli, EnvironmentLineWithoutEqualsStops) {
  scratch.Write("scripts/prod.envs", "MV_A=1\n  no equals here \n");
  Outcome got = RunMorvel(scratch, {"-d", dir, "-e", "prod", "-m", rec});
  // The run stops while reading the environment file, before the main handler could print its
  // arguments.
  EXPECT_EQ(got.out, "");
  EXPECT_EQ(got.status, 2);
  // The line is quoted without the blanks that surround it in the file.
  EXPECT_NE(got.err.find("env var did not have =: no equals here\n"), std::string::npos) << got.err;
}

TEST_F(Cli, ModuleNamedWithoutDirectoryIsTheFileInTheWorkingDirectory) {
  std::string modules = std::filesystem::path(rec).parent_path();
  // The run starts in the folder of the module and names it by file name alone. The script folder
  // is still found because dir is an absolute path.
  Outcome got = RunMorvel(scratch, {"-d", dir, "-m", std::filesystem::path(rec).filename(), "t"}, {}, modules);
  EXPECT_EQ(got.out, "args: [t]\n") << got.err;
  EXPECT_EQ(got.status, 0);
}

TEST_F(Cli, DoStuffReadsTheFilesOfEveryDirectoryInOrder) {
  std::string a = scratch.Dir("a"), b = scratch.Dir("b");
  scratch.Write("a/one.mrvl", "commentary only\n");
  scratch.Write("b/two.mrvl", "more commentary\n");
  // Neither this file nor the folder x.mrvl below may be read: the first does not end in .mrvl,
  // and the second has the right ending but is a directory.
  scratch.Write("b/y.mrvl.txt", "  not a script\n");
  scratch.Dir("b/x.mrvl");
  Outcome got = RunMorvel(scratch, {"-d", a, "-d", b, "-m", rec, "--parse"});
  // The order follows the -d options, so the file of folder a comes first.
  EXPECT_EQ(got.out, "args: [--parse]\nreading one.mrvl\nreading two.mrvl\nDoStuff: ok\n") << got.err;
  EXPECT_EQ(got.status, 0);
}

TEST_F(Cli, DoStuffAnswersParseErrorsAfterReadingEveryFile) {
  std::string a = scratch.Dir("a"), b = scratch.Dir("b");
  // The indented line with an unknown verb is what fails; the file in the second folder is fine
  // and must still be read afterwards.
  scratch.Write("a/one.mrvl", "  unknownverb x\n");
  scratch.Write("b/two.mrvl", "fine\n");
  Outcome got = RunMorvel(scratch, {"-d", a, "-d", b, "-m", rec, "--parse"});
  EXPECT_NE(got.out.find("reading two.mrvl\n"), std::string::npos) << got.out;
  std::string last = "DoStuff: errors during parsing\n";
  // Guards the subtraction below. With a shorter output it would wrap around and substr would
  // throw, hiding the output that explains the failure.
  ASSERT_GE(got.out.size(), last.size()) << got.out;
  EXPECT_EQ(got.out.substr(got.out.size() - last.size()), last) << got.out;
  EXPECT_EQ(got.status, 1);  // reported script errors fail the run
}

TEST_F(Cli, BuiltInNamesAndFunctions) {
  Outcome got = RunMorvel(scratch, {"-d", dir, "-m", rec, "--builtins"});
  // The built-in names come from no script, so their location prints as <no loc>. The order of the
  // functions is part of the expectation.
  EXPECT_EQ(got.out, "args: [--builtins]\ntrue=1 at <no loc>\nfalse=0 at <no loc>\nfunctions: -> sum * / + -\n")
      << got.err;
}

TEST_F(Cli, HelpAndVersion) {
  const std::string version = std::string("morvel ") + MORVEL_VERSION + "\nmodule contract 1\n";
  // Once on its own and once amid a complete command line with a module and a target. In the
  // second case the help must still win over running the target.
  for (const auto& args : std::vector<std::vector<std::string>>{{"--help"}, {"-d", dir, "-m", rec, "--help", "t"}}) {
    Outcome got = RunMorvel(scratch, args);
    EXPECT_EQ(got.status, 0) << got.err;
    // Searching backwards from position 0 can match only at the start, so this tests that the
    // output begins with the usage line.
    EXPECT_EQ(got.out.rfind("Usage: morvel [-m|--module module] <target> ...\n", 0), 0u) << got.out;
    for (const char* option : {"-d DIR", "-e NAME", "-m, --module", "--describe", "--list-targets", "--version",
                               "--teardown", "--plan", "--check", "MORVEL_MODULE_PATH"}) {
      EXPECT_NE(got.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(got.out.find("args:"), std::string::npos) << "the main handler must not run:\n" << got.out;
  }
  // The empty entry between the two colons is dropped, and the working directory stands in front
  // of the listed folders. The last slash in the expected text only begins the next folder, whose
  // path is not fixed here.
  Outcome folders = RunMorvel(scratch, {"--help"}, {{"MORVEL_MODULE_PATH", "/a::/b"}});
  EXPECT_NE(folders.out.find("\nModules named without a slash are looked for in: ., /a, /b, /"), std::string::npos)
      << folders.out;
  // Besides the plain version output, the cases settle who wins when options meet: the first of
  // --version and --help answers, and after -d or -m either word is just a value. So "-m
  // --version" names a module and the run fails for want of a script folder.
  struct Case {
    std::vector<std::string> args;
    std::string out;  // the whole of standard output, or its beginning when ending in "..."
    int status;
  } cases[] = {
      {{"--version"}, version, 0},
      {{"t", "--version", "--help"}, version, 0},  // the first one asked answers
      {{"--help", "--version"}, "Usage: morvel [-m|--module module] <target> ...\n...", 0},
      {{"-d", "--help"}, NoSuchDir("--help"), 1},  // an option's value is never an option
      {{"-m", "--version"}, "no script directories specified", 1},
  };
  for (const auto& c : cases) {
    Outcome got = RunMorvel(scratch, c.args);
    EXPECT_EQ(got.status, c.status) << testing::PrintToString(c.args) << got.err;
    // The length is tested first, because subtracting 3 from a shorter text would wrap around.
    if (c.out.size() > 3 && c.out.substr(c.out.size() - 3) == "...") {
      EXPECT_EQ(got.out.rfind(c.out.substr(0, c.out.size() - 3), 0), 0u) << got.out;
    } else {
      EXPECT_EQ(got.out, c.out) << testing::PrintToString(c.args);
    }
  }
}

// Module names without a slash: the working directory, each MORVEL_MODULE_PATH folder, then
// the installed folder; the first that has the file wins.
TEST_F(Cli, ModulesFoundByName) {
  std::string empty = scratch.Dir("empty"), found = scratch.Dir("found"), work = scratch.Dir("work");
  // The copies called rec.so differ in behaviour: this one prints its arguments and the one in
  // shadow refuses to register. The output thus tells which of them was loaded.
  std::filesystem::copy_file(rec, found + "/rec.so");
  std::filesystem::copy_file(MODULE_FAILING, scratch.Dir("shadow") + "/rec.so");
  // The first folder exists but holds no module, so the search has to move on to the second.
  const std::string path = empty + ":" + found;
  // When the search finds nothing, the error names the file in the working directory, ./rec.so,
  // although other folders were tried as well. The full list of folders goes to the log.
  const std::string notFound =
      "Could not open module rec.so: ./rec.so: cannot open shared object file: No such file or directory\n";
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string modulePath;  // MORVEL_MODULE_PATH, unset when empty
    std::string out;
    int status;
    std::string errHas = "";
  } cases[] = {
      {"in a folder of the path", {"-d", dir, "-m", "rec.so", "t"}, path, "args: [t]\n", 0},
      {"empty entries skipped", {"-d", dir, "-m", "rec.so", "t"}, "::" + found + ":", "args: [t]\n", 0},
      {"the first folder that has it",
       {"-d", dir, "-m", "rec.so"},
       scratch.root() + "/shadow:" + found,
       "Could not open module rec.so: refusing to register\n",
       1},
      {"nowhere", {"-d", dir, "-m", "rec.so"}, empty + ":" + scratch.root() + "/none", notFound, 1,
       "module rec.so is in none of the folders tried: ., " + empty + ", " + scratch.root() + "/none, /"},
      {"nowhere, no path", {"-d", dir, "-m", "rec.so"}, "", notFound, 1,
       "module rec.so is in none of the folders tried: ., /"},
      {"a path with a slash is used as given",
       {"-d", dir, "-m", "./rec.so"},
       path,
       "Could not open module ./rec.so: ./rec.so: cannot open shared object file: No such file or directory\n",
       1},
  };
  for (const auto& c : cases) {
    std::map<std::string, std::string> env;
    // RunMorvel removes the variable from the child, so leaving it out of env means that it is
    // unset, not empty.
    if (!c.modulePath.empty()) env["MORVEL_MODULE_PATH"] = c.modulePath;
    // Runs in a folder without a rec.so of its own, so that the module can come only from the path
    // or not at all.
    Outcome got = RunMorvel(scratch, c.args, env, work);
    EXPECT_EQ(got.out, c.out) << c.name << "\nstderr: " << got.err;
    EXPECT_EQ(got.status, c.status) << c.name;
    // When a module was found, or was named with a slash, the log must not contain the list of
    // folders.
    if (c.errHas.empty()) {
      EXPECT_EQ(got.err.find("folders tried"), std::string::npos) << c.name << "\n" << got.err;
    } else {
      EXPECT_NE(got.err.find(c.errHas), std::string::npos) << c.name << "\n" << got.err;
    }
  }
  // The working directory comes first.
  std::filesystem::copy_file(MODULE_FAILING, work + "/rec.so");
  Outcome got = RunMorvel(scratch, {"-d", dir, "-m", "rec.so"}, {{"MORVEL_MODULE_PATH", found}}, work);
  EXPECT_EQ(got.out, "Could not open module rec.so: refusing to register\n");
}

// An installed program finds the modules installed beside it, wherever the prefix is.
TEST_F(Cli, ModulesFoundInTheInstalledFolder) {
  // The prefix is made up at run time, so the program can find its modules only by starting from
  // its own location: from bin up to the prefix, then down to lib/morvel/modules.
  std::string prefix = scratch.root() + "/some/prefix";
  std::filesystem::create_directories(prefix + "/bin");
  std::filesystem::create_directories(prefix + "/lib/morvel/modules");
  std::filesystem::copy_file(MORVEL_BIN, prefix + "/bin/morvel");
  std::filesystem::copy_file(rec, prefix + "/lib/morvel/modules/rec.so");
  // The working directory is the scratch root, which holds no rec.so itself, and no module path is
  // set. Only the installed folder can supply the module.
  Outcome got = RunMorvel(scratch, {"-d", dir, "-m", "rec.so", "t"}, {}, "", prefix + "/bin/morvel");
  EXPECT_EQ(got.out, "args: [t]\n") << got.err;
  EXPECT_EQ(got.status, 0);
  // No folder holds this module, so the log lists the places tried, and that shows the installed
  // folder written out in full.
  got = RunMorvel(scratch, {"-d", dir, "-m", "other.so"}, {}, "", prefix + "/bin/morvel");
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.err.find("folders tried: ., " + prefix + "/lib/morvel/modules"), std::string::npos) << got.err;
}

TEST_F(Cli, Describe) {
  const std::string described = MODULE_DESCRIBED;
  // Modules appear in the order of their -m options, each under its path. The recorder is still
  // listed, with a line saying that it offers nothing for scripts.
  const std::string listing = rec + "\n" +             // the recorder registers only plumbing
                              "  registers nothing that a script names\n"
                              + described + "\n" +
                              "  function shout                 the text in capitals\n"
                              "                                 properties: loud, long\n"
                              "  top-level verb whisper         (no description)\n";
  // The full form for one name adds usage and properties to the one-line description of the
  // listing.
  const std::string shout = "shout: function of " + described +
                            "\n  the text in capitals\nusage:\n  shout \"a\"\nproperties:\n"
                            "  loud           how loud\n  long           how long\n  First line.\n  Second line.\n";
  // --describe may stand before or after the modules, with the same result, so they must all be
  // loaded before it is answered. An unknown name fails with status 1, while having no module at
  // all is answered with advice and status 0.
  struct Case {
    std::string name;
    std::vector<std::string> args;
    std::string out;
    int status;
  } cases[] = {
      {"every module, no -d needed", {"-m", rec, "-m", described, "--describe"}, listing, 0},
      {"before the modules", {"--describe", "-m", rec, "-m", described}, listing, 0},
      {"one name in full", {"-m", described, "--describe", "shout"}, shout, 0},
      {"one name, with =", {"--describe=shout", "-m", described}, shout, 0},
      {"a name without help", {"-m", described, "--describe", "whisper"},
       "whisper: top-level verb of " + described + "\n  (no description)\n", 0},
      {"an unknown name", {"-m", described, "--describe", "nothing"},
       "no module loaded registers anything called nothing\n", 1},
      {"no module", {"--describe"}, "no module is loaded: name them with -m (e.g. -m ostrel.so -m local.so)\n", 0},
      {"a module that cannot be opened", {"--describe", "-m", "/nonexistent/x.so"},
       "Could not open module /nonexistent/x.so: /nonexistent/x.so: cannot open shared object file: No such file or "
       "directory\n",
       1},
  };
  for (const auto& c : cases) {
    Outcome got = RunMorvel(scratch, c.args);
    EXPECT_EQ(got.out, c.out) << c.name << "\nstderr: " << got.err;
    EXPECT_EQ(got.status, c.status) << c.name;
  }
}

}  // namespace
