#include "runmain/runmain.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>

#include "morvel/deploy.h"
#include "morvel/utils/format.h"
#include "morvel/utils/writer.h"
#include "ostrel/corebottom/plan.h"
#include "plan/plan.h"
#include "plan/progress.h"
#include "plan/record.h"

namespace runmain {

namespace {

// A positive decimal integer that fits an int, or 0.
int positive(const std::string& text) {
  if (text.empty() || text.size() > 9) return 0;
  int n = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    n = n * 10 + (c - '0');
  }
  return n;
}

// Adds the comma-separated patterns of text to patterns; false when one of them is empty.
bool addPatterns(const std::string& text, std::vector<std::string>& patterns) {
  size_t start = 0;
  while (true) {
    size_t comma = text.find(',', start);
    std::string pattern = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    if (pattern.empty()) return false;
    patterns.push_back(pattern);
    if (comma == std::string::npos) return true;
    start = comma + 1;
  }
}

// Writes text to the file at path, telling the user when it cannot.
void writeFile(driverbottom::Driver& driver, const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  out.close();
  if (!out) driver.UserError(utils::Sprintf("cannot write %s: %s\n", {path, std::string(std::strerror(errno))}));
}

}  // namespace

driverbottom::MainHandler* MakeMainHandler(corebottom::Tools* tools) { return driverbottom::New<mainHandler>(tools); }

std::vector<std::string> mainHandler::readArgs(driverbottom::Driver& driver, const std::vector<std::string>& args,
                                               bool& failed) {
  corebottom::Options* options = tools_->Options;
  std::vector<std::string> names;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    if (arg == "--destroy") {
      options->Destroy = true;
    } else if (arg == "--teardown") {
      options->TearDown = true;
    } else if (arg == "--plan") {
      options->Plan = true;
    } else if (arg == "--check") {
      options->Check = true;
    } else if (arg == "--json") {
      options->Json = true;
    } else if (arg.rfind("--json=", 0) == 0) {
      options->Json = true;
      jsonFile_ = arg.substr(7);
      if (jsonFile_.empty()) {
        driver.UserError("--json= needs the name of the file to write the document to\n");
        failed = true;
      }
    } else if (arg == "--no-progress") {
      noProgress_ = true;
    } else if (arg == "--verbose") {
      options->Verbose = true;
    } else if (arg == "--parallel") {
      if (i + 1 >= args.size()) {
        driver.UserError("--parallel needs the number of hosts to work on at once\n");
        failed = true;
      } else if (int n = positive(args[++i]); n > 0) {
        options->Parallel = n;
      } else {
        driver.UserError(utils::Sprintf("--parallel needs a positive integer, not %s\n", {args[i]}));
        failed = true;
      }
    } else if (arg == "--diff") {
      options->Diff = true;
    } else if (arg == "--rollback") {
      options->Rollback = true;
    } else if (arg == "--limit") {
      if (i + 1 >= args.size()) {
        driver.UserError("--limit needs the patterns of the machines to work on, separated by commas\n");
        failed = true;
      } else if (!addPatterns(args[++i], options->Limit)) {
        driver.UserError(utils::Sprintf("--limit needs patterns separated by commas, with none empty: %s\n", {args[i]}));
        failed = true;
      }
    } else if (!arg.empty() && arg[0] == '-') {
      driver.UserError(utils::Sprintf("unknown option: %s\n", {arg}));
      failed = true;
    } else {
      names.push_back(arg);
    }
  }
  // Options that only mean something beside others, or that cannot go together.
  if (options->Diff && !options->Plan && !options->Check) {
    driver.UserError("--diff shows what a plan would change in files: use it with --plan or --check\n");
    failed = true;
  }
  if (options->Rollback && options->TearDown) {
    driver.UserError("--rollback and --teardown cannot be used together\n");
    failed = true;
  } else if (options->Rollback && !corebottom::RollbackHandled(*tools_->Core)) {
    driver.UserError("nothing to roll back: the targets have no Release lines\n");
    failed = true;
  }
  return names;
}

void mainHandler::RunWithArgs(driverbottom::Driver& driver, const std::vector<std::string>& args) {
  // Failures are told to the user through the driver, which also makes the program's exit
  // status show that the run failed.
  bool failed = false;
  std::vector<std::string> names = readArgs(driver, args, failed);
  if (failed) return;
  corebottom::Options* options = tools_->Options;
  bool planning = options->Plan || options->Check;
  // A run (not a plan) keeps its record when asked for it; the record's exit handler and stop
  // hook are in place before any module's, so the document comes after everything they print.
  bool progress = !noProgress_ && ::isatty(STDERR_FILENO) == 1;
  if (!planning && (options->Json || options->Verbose || progress) && !names.empty()) {
    plan::RecordOptions record;
    record.Json = options->Json;
    record.File = jsonFile_;
    record.Verbose = options->Verbose;
    record.TearDown = options->TearDown;
    plan::StartRecord(record);
    // After the record, so that a stop clears the line before the document is printed.
    if (progress) plan::StartProgress();
  }
  auto* run = morvel::NewMorvel(&driver, tools_);
  for (const auto& name : names) {
    if (auto error = run->Deploy({name})) {
      driver.UserError(utils::Sprintf("%v\n", {error}));
      if (!planning) plan::RecordFailure(error.Text());
      return;
    }
  }
  if (names.empty() || !planning) return;
  const plan::Plan& planned = run->Planned();
  const corebottom::Secrets& secrets = *corebottom::SecretsOf(*tools_->Core);
  std::string printed = options->Json ? plan::Json(planned, secrets, options->Diff)
                                      : plan::Text(planned, secrets, options->Verbose, options->Diff);
  if (options->Json && !jsonFile_.empty()) {
    writeFile(driver, jsonFile_, printed);
  } else {
    utils::StdoutWriter().Write(printed);
  }
  std::fflush(stdout);
  if (options->Check && planned.Count().AnyChange()) {
    tools_->StoreOther(driverbottom::EXIT_STATUS_KEY, static_cast<int64_t>(CHECK_FOUND_CHANGES));
  }
}

}  // namespace runmain
