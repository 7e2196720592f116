// The run record (--json on a deployment or a teardown) against real runs of the program with
// local.so: its counts and paths are what the run's own log says, it is printed after
// everything else (or into the file --json=FILE names), a stopped run still prints it with
// the stop, and --verbose logs every path a copy writes.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>
#include <algorithm>
#include <fstream>
#include <functional>
#include <chrono>
#include <regex>
#include <thread>
#include <sstream>

#include "base64_decoded.h"
#include "runs.h"

namespace planruns {
namespace {

using nlohmann::json;

// A site of its own: a directory, a copy of content/ into it (n files, one of them named with
// a byte that is not UTF-8), and a line that shows something on standard output.
void CopySite(const Scratch& s, int n) {
  s.Write("scripts/site.mrvl",
          "  target site\n"
          "    env \"PWD\" => here\n"
          "    ensure Directory \"out\" => out\n"
          "      path <- \"" + s.Path() + "/out\"\n"
          "      @teardown delete\n"
          "    files.dir here \"content\" => content\n"
          "    files.copy content out\n"
          "    show \"done\"\n");
  for (int i = 0; i < n; i++) s.Write("content/page" + std::to_string(100 + i) + ".html", std::string(i, 'x'));
  s.Write("content/caf\xe9.txt", "latin-1");
}

std::vector<std::string> Args(const std::string& first, const std::string& second = "") {
  std::vector<std::string> args;
  for (const std::string& a : {first, second, std::string("site")})
    if (!a.empty()) args.push_back(a);
  return args;
}

// The log without the time of each line.
std::string Untimed(const std::string& log) {
  return std::regex_replace(log, std::regex("(^|\n)\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "), "$1");
}

// The document at the end of standard output: from its first line that is "{".
json RecordIn(const std::string& out) {
  size_t at = out.rfind("{\n", 0) == 0 ? 0 : out.find("\n{\n");
  return json::parse(at == std::string::npos ? std::string() : out.substr(at), nullptr, false);
}

const json& LineOf(const json& record, const std::string& verb) {
  for (const auto& line : record["targets"][0]["lines"])
    if (line["verb"] == verb) return line;
  static const json none;
  return none;
}

struct Copied {
  long written = -1, unchanged = -1, bytes = -1;
  bool operator==(const Copied&) const = default;
};

// The counts of the log line "local: copied into DIR: W written, U unchanged, B bytes".
Copied Logged(const std::string& log, const std::string& dir) {
  std::smatch m;
  if (!std::regex_search(log, m, std::regex("local: copied into " + dir + ": (\\d+) written, (\\d+) unchanged, (\\d+) bytes")))
    return {};
  return {std::stol(m[1]), std::stol(m[2]), std::stol(m[3])};
}

TEST(RunRecord, CountsAndPathsAreWhatTheLogSaysAndTheDocumentComesLast) {
  Scratch s;
  CopySite(s, 24);  // 25 files: more than a list keeps
  const std::string out = s.Path() + "/out";
  for (int round = 0; round < 2; round++) {
    SCOPED_TRACE(round == 0 ? "first run" : "rerun");
    Ran ran = s.Morvel({LocalModule()}, Args("--json"));
    ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
    // What show prints comes first; the document is the rest.
    ASSERT_EQ(ran.out.rfind("done\n{\n", 0), 0u) << ran.out;
    json record = json::parse(ran.out.substr(5), nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << ran.out;
    EXPECT_EQ(record["format_version"], 1);
    EXPECT_EQ(record["teardown"], false);
    EXPECT_EQ(record["failed"], false);
    EXPECT_TRUE(record["stop"].is_null());

    const json& copy = LineOf(record, "files.copy");
    ASSERT_TRUE(copy.is_object()) << record.dump(2);
    EXPECT_EQ(copy["name"], "content out");
    EXPECT_TRUE(copy["kind"].is_null());
    EXPECT_EQ(copy["file"], "site.mrvl");
    EXPECT_EQ(copy["line"], 7);
    ASSERT_EQ(copy["copies"].size(), 1u);
    const json& c = copy["copies"][0];
    EXPECT_EQ(c["root"], out);
    Copied recorded{c["written"].get<long>(), c["unchanged"].get<long>(), c["bytes"].get<long>()};
    EXPECT_EQ(recorded, Logged(ran.err, out));
    EXPECT_EQ(recorded.written, round == 0 ? 25 : 0);
    EXPECT_EQ(copy["outcome"], round == 0 ? "changed" : "unchanged");

    const json& dir = LineOf(record, "ensure");
    EXPECT_EQ(dir["kind"], "Directory");
    EXPECT_EQ(dir["name"], "out");
    EXPECT_EQ(dir["outcome"], round == 0 ? "created" : "unchanged");

    if (round == 0) {
      // The files written, bounded as a plan bounds its lists, the name that is not UTF-8 escaped
      // with its bytes beside it.
      ASSERT_EQ(copy["paths"].size(), 1u) << copy.dump(2);
      const json& written = copy["paths"][0];
      EXPECT_EQ(written["title"], "written");
      EXPECT_EQ(written["total"], 25);
      ASSERT_EQ(written["items"].size(), 20u);
      std::set<std::string> exact;
      for (size_t i = 0; i < written["items"].size(); i++) {
        bool raw = written.contains("items_base64") && !written["items_base64"][i].is_null();
        exact.insert(raw ? Base64Decoded(written["items_base64"][i]).value_or("?") : written["items"][i].get<std::string>());
      }
      for (const std::string& path : exact) EXPECT_EQ(path.rfind(out + "/", 0), 0u) << path;
      EXPECT_EQ(exact.count(out + "/caf\xe9.txt"), 1u);
      EXPECT_EQ(record["counts"], json({{"created", 1}, {"changed", 1}, {"removed", 0}, {"unchanged", 3}, {"failed", 0}}));
    } else {
      EXPECT_TRUE(copy["paths"].empty()) << copy.dump(2);
      EXPECT_EQ(record["counts"]["unchanged"], 5);
    }
  }
}

// --json changes nothing else: the log is the same line for line, and with --json=FILE so is
// standard output.
TEST(RunRecord, TheRecordAddsNothingToTheLogAndItsFileNothingToStandardOutput) {
  struct Case {
    std::string option;
    bool toFile;
  };
  for (const Case& c : {Case{"--json", false}, Case{"--json=record.json", true}}) {
    SCOPED_TRACE(c.option);
    Scratch plain, recorded;
    CopySite(plain, 3);
    CopySite(recorded, 3);
    Ran before = plain.Morvel({LocalModule()}, Args(""));
    Ran after = recorded.Morvel({LocalModule()}, Args(c.option));
    ASSERT_EQ(before.status, 0) << before.err;
    ASSERT_EQ(after.status, 0) << after.err;
    std::string expected = Untimed(before.err);
    size_t at = 0;
    while ((at = expected.find(plain.Path(), at)) != std::string::npos) {
      expected.replace(at, plain.Path().size(), recorded.Path());
      at += recorded.Path().size();
    }
    EXPECT_EQ(Untimed(after.err), expected);
    if (c.toFile) {
      EXPECT_EQ(after.out, before.out);
      std::ifstream in(recorded.Path() + "/record.json");
      json record = json::parse(in, nullptr, false);
      ASSERT_FALSE(record.is_discarded());
      EXPECT_EQ(LineOf(record, "files.copy")["copies"][0]["written"], 4);
    } else {
      EXPECT_EQ(after.out.substr(0, before.out.size()), before.out);
    }
  }
}

// A run that stops still prints its document, with the stop's status and message and the
// line it stopped on; a run whose model cannot be built prints it with the failure, after the
// reports.
TEST(RunRecord, AStoppedOrFailedRunPrintsItsDocumentWithWhy) {
  {
    Scratch s;
    CopySite(s, 2);
    s.Write("out/page100.html/x", "");  // a directory where a file goes
    Ran ran = s.Morvel({LocalModule()}, Args("--json"));
    EXPECT_EQ(ran.status, 2) << ran.err;
    json record = RecordIn(ran.out);
    ASSERT_FALSE(record.is_discarded()) << ran.out;
    EXPECT_EQ(record["failed"], true);
    EXPECT_EQ(record["stop"]["status"], 2);
    const std::string message = record["stop"]["message"];
    // The stop's message is the last line of the log.
    std::string lastLine = Untimed(ran.err);
    lastLine.pop_back();
    lastLine = lastLine.substr(lastLine.rfind('\n') + 1);
    EXPECT_EQ(message, lastLine);
    const json& failed = LineOf(record, "files.copy");
    EXPECT_EQ(failed["outcome"], "failed");
    EXPECT_EQ(failed["reason"], message);
    // The counts of the copy up to the stop, as its summary logs them.
    const json& c = failed["copies"][0];
    EXPECT_EQ((Copied{c["written"].get<long>(), c["unchanged"].get<long>(), c["bytes"].get<long>()}),
              Logged(ran.err, s.Path() + "/out"));
    EXPECT_EQ(record["counts"]["failed"], 1);
    EXPECT_TRUE(LineOf(record, "show").is_null()) << "no line after the stop";
  }
  {
    Scratch s;
    CopySite(s, 2);
    s.Write("out", "in the way");  // a file where the directory goes: the model cannot be built
    Ran ran = s.Morvel({LocalModule()}, Args("--json"));
    EXPECT_EQ(ran.status, 1) << ran.err;
    json record = RecordIn(ran.out);
    ASSERT_FALSE(record.is_discarded()) << ran.out;
    EXPECT_EQ(ran.out.find("errors building model ... NOT UPDATING REALITY\n{\n"), ran.out.find("errors building"));
    EXPECT_EQ(record["failed"], true);
    EXPECT_EQ(record["failure"], "errors building model ... NOT UPDATING REALITY");
    EXPECT_TRUE(record["stop"].is_null());
    EXPECT_TRUE(record["targets"].empty());
  }
}

// A stop signal: the run waits for the lock another run holds on its directory, gets SIGTERM,
// and still prints its document, with the signal's status and message on the line it was on.
TEST(RunRecord, AStopSignalStillPrintsTheDocument) {
  Scratch s;
  CopySite(s, 2);
  ASSERT_EQ(s.Morvel({LocalModule()}, Args("")).status, 0);
  const std::string out = s.Path() + "/out";
  int held = ::open(out.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  ASSERT_EQ(::flock(held, LOCK_EX), 0);  // as another run holds it
  const std::string outFile = s.Path() + "/run.out", errFile = s.Path() + "/run.err";
  std::vector<std::string> argv = {Program(), "-d", "scripts", "-m", CoreModule(), "-m", LocalModule(), "--json", "site"};
  pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 1);
    ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600), 2);
    if (::chdir(s.Path().c_str()) != 0) ::_exit(125);
    ::setenv("PWD", s.Path().c_str(), 1);
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    ::execv(c[0], c.data());
    ::_exit(126);
  }
  auto slurp = [](const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
  };
  bool waiting = false;
  for (int tries = 0; tries < 3000 && !waiting; tries++) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    waiting = slurp(errFile).find("local: waiting for " + out) != std::string::npos;
  }
  EXPECT_TRUE(waiting) << slurp(errFile);
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ::close(held);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 128 + SIGTERM);
  json record = RecordIn(slurp(outFile));
  ASSERT_FALSE(record.is_discarded()) << slurp(outFile);
  EXPECT_EQ(record["stop"], json({{"status", 128 + SIGTERM}, {"message", "stopped by SIGTERM"}}));
  const json& dir = LineOf(record, "ensure");
  EXPECT_EQ(dir["outcome"], "failed");
  EXPECT_EQ(dir["reason"], "stopped by SIGTERM");
  EXPECT_TRUE(LineOf(record, "files.copy").is_null());
}

// --json=FILE works for a plan too; a file that cannot be written is told, on the log for a
// run's record (the run itself succeeded) and as a user error for a plan.
TEST(RunRecord, JsonFileForAPlanAndAFileThatCannotBeWritten) {
  Scratch s;
  CopySite(s, 2);
  Ran plan = s.Morvel({LocalModule()}, Args("--plan", "--json=plan.json"));
  ASSERT_EQ(plan.status, 0) << plan.out << plan.err;
  EXPECT_EQ(plan.out.find('{'), std::string::npos) << plan.out;
  std::ifstream in(s.Path() + "/plan.json");
  json planned = json::parse(in, nullptr, false);
  ASSERT_FALSE(planned.is_discarded());
  EXPECT_EQ(planned["targets"][0]["name"], "site");
  EXPECT_TRUE(planned.contains("changes"));

  const std::string nowhere = s.Path() + "/no/such/folder/record.json";
  Ran run = s.Morvel({LocalModule()}, Args("--json=" + nowhere));
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.err.find("cannot write the run record to " + nowhere + ": No such file or directory"), std::string::npos)
      << run.err;
  Ran planNowhere = s.Morvel({LocalModule()}, Args("--plan", "--json=" + nowhere));
  EXPECT_EQ(planNowhere.status, 1);
  EXPECT_NE(planNowhere.out.find("cannot write " + nowhere + ": No such file or directory\n"), std::string::npos)
      << planNowhere.out;
}

TEST(RunRecord, ATeardownRecordsWhatItRemoved) {
  Scratch s;
  CopySite(s, 2);
  ASSERT_EQ(s.Morvel({LocalModule()}, Args("")).status, 0);
  Ran ran = s.Morvel({LocalModule()}, Args("--teardown", "--json"));
  ASSERT_EQ(ran.status, 0) << ran.err;
  json record = RecordIn(ran.out);
  ASSERT_FALSE(record.is_discarded()) << ran.out;
  EXPECT_EQ(record["teardown"], true);
  const json& dir = LineOf(record, "ensure");
  EXPECT_EQ(dir["outcome"], "removed");
  EXPECT_EQ(dir["paths"], json::array({{{"title", "removed"}, {"items", {s.Path() + "/out"}}, {"total", 1}}}));
  EXPECT_NE(ran.err.find("local: removed " + s.Path() + "/out and everything in it"), std::string::npos);
  // The lines come in the order the teardown ran them: last line first.
  EXPECT_EQ(record["targets"][0]["lines"][0]["verb"], "show");
}

// --verbose on a run logs every file a copy writes, one line each, escaped as log lines are;
// an unchanged rerun logs none.
TEST(RunRecord, VerboseLogsEveryPathWritten) {
  Scratch s;
  CopySite(s, 2);
  s.Write("content/two\nlines.txt", "x");
  Ran first = s.Morvel({LocalModule()}, Args("--verbose"));
  ASSERT_EQ(first.status, 0) << first.err;
  EXPECT_EQ(first.out, "done\n");
  std::vector<std::string> wrote;
  std::istringstream in(Untimed(first.err));
  for (std::string line; std::getline(in, line);)
    if (line.rfind("wrote ", 0) == 0) wrote.push_back(line.substr(6));
  std::sort(wrote.begin(), wrote.end());
  const std::string out = s.Path() + "/out/";
  EXPECT_EQ(wrote, (std::vector<std::string>{out + "caf\\#351.txt", out + "page100.html", out + "page101.html",
                                             out + "two\\#012lines.txt"}));
  Ran again = s.Morvel({LocalModule()}, Args("--verbose"));
  EXPECT_EQ(again.err.find("wrote "), std::string::npos) << again.err;
}

}  // namespace
}  // namespace planruns
