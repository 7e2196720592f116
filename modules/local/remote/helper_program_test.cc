/*
 * Checks that the program StepProgram cuts out for one step behaves like the whole helper and
 * stays small. The first test runs both through a local sh with the same arguments, input and
 * prepared folder, then compares exit status, output, errors and the tree left behind. The second
 * takes the step names from the helper's own text and checks the size and shell syntax of the
 * program made for each. Runs share one scratch folder in turn, so what a run left is read into an
 * Outcome before the next one starts.
 */
#include "remote/helper_program.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "remote/quote.h"

namespace {

namespace fs = std::filesystem;

std::string ReadAll(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every step name of the helper: the lines "NAME)" of its case statement.
std::vector<std::string> HelperSteps() {
  std::vector<std::string> steps;
  std::istringstream lines(remote::kHelperProgram);
  // Whole lines are compared, so an indented esac inside a step does not end the scan. A label
  // with a space or a star is passed over: "mkdirs)" gives "mkdirs", "*)" gives nothing.
  bool inCase = false;
  for (std::string line; std::getline(lines, line);) {
    if (line == "case $step in") inCase = true;
    if (line == "esac") inCase = false;
    if (inCase && line.size() > 1 && line.back() == ')' && line.find_first_of(" *") == std::string::npos)
      steps.push_back(line.substr(0, line.size() - 1));
  }
  return steps;
}

struct Outcome {
  int status;
  std::string out, err, tree;
};

// Runs program as the remote shell would (sh -c PROGRAM morvel ARGS...), with input on its
// standard input, in a fresh scratch folder made by prepare; what it said and left there.
Outcome RunStep(const fs::path& scratch, const std::string& program, const std::vector<std::string>& args,
            const std::string& input, const std::string& prepare) {
  // Without the fresh start, the second run of a case would find what the first had already made,
  // and a step that does nothing could pass.
  fs::remove_all(scratch);
  fs::create_directories(scratch);
  EXPECT_EQ(std::system(("cd " + remote::ShellQuote(scratch) + " && " + prepare).c_str()), 0) << prepare;
  std::ofstream(scratch / ".input") << input;
  std::vector<std::string> argv = {"sh", "-c", program, "morvel"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string command = remote::RemoteCommandLine(argv) + " <" + remote::ShellQuote(scratch / ".input") + " >" +
                        remote::ShellQuote(scratch / ".out") + " 2>" + remote::ShellQuote(scratch / ".err");
  // system answers a wait status, not an exit code: a step that exits with 3 gives 768 here and 3
  // in the Outcome. A shell ended by a signal counts as -1.
  const int raw = std::system(command.c_str());
  Outcome outcome{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadAll(scratch / ".out"), ReadAll(scratch / ".err"), ""};
  // The listing lies beside the scratch folder so that it does not list itself, and it is sorted
  // because find answers in directory order, which may differ between two equal trees.
  const fs::path listing = scratch.parent_path() / "listing";
  std::system(("cd " + remote::ShellQuote(scratch) + " && find . -path ./.out -prune -o -path ./.err -prune -o " +
               "-path ./.input -prune -o -printf '%p %y %m %l\\n' | sort >" + remote::ShellQuote(listing))
                  .c_str());
  outcome.tree = ReadAll(listing);
  return outcome;
}

TEST(StepProgram, DoesWhatTheWholeHelperDoesWithOnlyWhatTheStepNeeds) {
  // The process id keeps test processes that run at the same time out of each other's folders.
  const fs::path base = fs::temp_directory_path() / ("morvel-helper-test-" + std::to_string(::getpid()));
  const fs::path scratch = base / "s";
  const std::string s = scratch.string();
  struct Case {
    std::vector<std::string> args;
    std::string input, prepare;
  };
  const std::vector<Case> cases{
      {{"examine", s + "/d", s + "/f", s + "/l", s + "/none"}, "", "mkdir d && echo x >f && ln -s f l"},
      {{"mkdirs", s + "/a/b/c", "0750"}, "", "mkdir a"},
      {{"--look", "mkdirs", s + "/a/b/c", "0750"}, "", "mkdir a"},
      {{"write", s + "/d", "conf"}, "new content\n", "mkdir d && echo old >d/conf && : >d/.conf.morvel-abcdef"},
      {{"write", s + "/d", "conf", "compare"}, "old\n", "mkdir d && echo old >d/conf"},
      {{"link", s + "/d/l", "/etc/hostname", "", ""}, "", "mkdir d && ln -s /nowhere d/l"},
      {{"unlink", s + "/d/l"}, "", "mkdir d && ln -s /nowhere d/l"},
      {{"releases", s + "/app"}, "", "mkdir -p app/releases/1 && ln -s releases/1 app/current"},
      {{"nosuch", s}, "", "true"},
  };
  for (const Case& c : cases) {
    // "--look" stands before the step's name, so {"--look", "mkdirs", ...} needs the program of
    // "mkdirs"; the arguments themselves are passed on unchanged.
    const std::string& step = c.args[0] == "--look" ? c.args[1] : c.args[0];
    const Outcome whole = RunStep(scratch, remote::kHelperProgram, c.args, c.input, c.prepare);
    const Outcome alone = RunStep(scratch, remote::StepProgram(step), c.args, c.input, c.prepare);
    const std::string name = testing::PrintToString(c.args);
    EXPECT_EQ(alone.status, whole.status) << name;
    EXPECT_EQ(alone.out, whole.out) << name;
    EXPECT_EQ(alone.err, whole.err) << name;
    EXPECT_EQ(alone.tree, whole.tree) << name;
  }
  // The cases did something: the unknown step fails as the helper says, and a write wrote.
  EXPECT_EQ(RunStep(scratch, remote::StepProgram("nosuch"), {"nosuch"}, "", "true").err, "unknown step nosuch\n");
  // The listing gives the path, then the type letter, so "./f f " is an ordinary file named f.
  EXPECT_NE(RunStep(scratch, remote::StepProgram("write"), {"write", s, "f"}, "hi\n", "true").tree.find("./f f "),
            std::string::npos);
  fs::remove_all(base);
}

TEST(StepProgram, EveryStepIsAShellProgramMuchSmallerThanTheHelper) {
  const std::vector<std::string> steps = HelperSteps();
  // If the scan found no names, the loop below would check nothing and still pass.
  ASSERT_GT(steps.size(), 10u);
  const size_t whole = std::strlen(remote::kHelperProgram);
  for (const std::string& step : steps) {
    const std::string& program = remote::StepProgram(step);
    EXPECT_NE(program.find("\n" + step + ")\n"), std::string::npos) << step;
    EXPECT_EQ(program.find("\n#"), std::string::npos) << step << ": a comment was kept";
    EXPECT_LT(program.size(), whole / 2) << step;
    // With -n the shell parses the program without running it, so no step acts on this machine.
    const std::string check = remote::RemoteCommandLine({"sh", "-n", "-c", program});
    EXPECT_EQ(std::system(check.c_str()), 0) << step << ":\n" << program;
  }
  EXPECT_LT(remote::StepProgram("examine").size(), whole / 8);
  // A name with no case of its own gets every case.
  EXPECT_NE(remote::StepProgram("nosuch").find("\nreceive)\n"), std::string::npos);
}

}  // namespace
