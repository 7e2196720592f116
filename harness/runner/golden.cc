// golden_runner: runs end-to-end cases through morvel_harness and compares what they produce
// with the expected files of the case.
//
//   golden_runner [--update] --harness EXE --core MODULE --modules DIR [--shipped DIR] CASE-DIR...
//
// A case folder holds:
//   args         the command line, one argument per line
//   environment  optional: NAME=VALUE lines set, -NAME lines unset variables for the run
//   results      optional: paths relative to the case folder, one per line, whose state after
//                the run is part of the result (see DescribePaths in tree.h)
//   scripts ...  whatever the command line names (script and .envs files, trees to copy)
//   expected/    stdout, stderr, status, exports, steplog, channel-log, records, results; a
//                missing file means empty (status: 0)
// Each case runs in its own process, in a fresh scratch copy of its folder (removed afterwards),
// so whatever the run creates, changes or removes leaves the case folder as it was. The copy is
// the run's working directory, and PWD names it (unless the environment file sets PWD).
//
// Placeholders, replaced in the lines of args and environment:
//   @CASE@     the scratch copy of the case folder (also the run's working directory)
//   @CORE@     the core module's path (--core)
//   @MODULES@  the modules directory (--modules: the test modules, or a module author's build)
//   @SHIPPED@  the directory of the modules that ship with morvel, ostrel.so and local.so
//              (--shipped; by default the core module's directory)
// In every output (stdout, stderr, exports, steplog, channel-log, records, results) the same
// paths are replaced by the same placeholders, in that order, and the case folder's own path
// by @CASE@ too; standard error also has its log timestamps replaced by "<TIME>". With --update
// (or GOLDEN_UPDATE=1 in the environment) the expected files are rewritten from the run
// instead of compared; empty results are removed.
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "text.h"
#include "tree.h"

namespace {

struct Settings {
  std::string harness, core, modules, shipped;
  bool update = false;
};

bool ReadFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

std::string MakeTempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string tmpl = std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/golden.XXXXXX";
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (mkdtemp(buf.data()) == nullptr) return "";
  return buf.data();
}

std::string AbsolutePath(const std::string& path) {
  char* real = realpath(path.c_str(), nullptr);
  if (real == nullptr) return path;
  std::string out = real;
  std::free(real);
  return out;
}

// Runs the case; answers the exit status text ("0", "2", "signal 6").
std::string RunCase(const Settings& s, const std::string& caseDir, const std::vector<std::string>& args,
                    const std::vector<std::string>& environment, const std::string& record) {
  std::vector<std::string> argv{s.harness, "--record", record, "--core", s.core};
  argv.insert(argv.end(), args.begin(), args.end());
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(caseDir.c_str()) != 0 || setenv("PWD", caseDir.c_str(), 1) != 0) _exit(120);
    int out = open((record + "/stdout").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open((record + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0) _exit(121);
    dup2(out, 1);
    dup2(err, 2);
    for (const auto& line : environment) {
      if (line.empty()) continue;
      if (line[0] == '-') {
        unsetenv(line.c_str() + 1);
      } else if (size_t eq = line.find('='); eq != std::string::npos) {
        setenv(line.substr(0, eq).c_str(), line.substr(eq + 1).c_str(), 1);
      }
    }
    std::vector<char*> cargs;
    for (auto& a : argv) cargs.push_back(const_cast<char*>(a.c_str()));
    cargs.push_back(nullptr);
    execv(cargs[0], cargs.data());
    std::fprintf(stderr, "cannot run %s: %s\n", cargs[0], std::strerror(errno));
    _exit(122);
  }
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status)) return std::to_string(WEXITSTATUS(status));
  return "signal " + std::to_string(WTERMSIG(status));
}

const std::vector<std::string> kOutputs{"stdout",  "stderr",      "status",  "exports",
                                        "steplog", "channel-log", "records", "results"};

std::string BaseName(const std::string& path) {
  size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The listed paths, without empty lines, comment lines and trailing slashes.
std::vector<std::string> ResultPaths(const std::string& text) {
  std::vector<std::string> paths;
  for (std::string line : Lines(text)) {
    while (line.size() > 1 && line.back() == '/') line.pop_back();
    if (!line.empty() && line[0] != '#') paths.push_back(line);
  }
  return paths;
}

// Answers true when the case matches (or was updated).
bool Check(const Settings& s, const std::string& caseArg) {
  std::string caseDir = AbsolutePath(caseArg);
  std::string argsText, envText, resultsText;
  if (!ReadFile(caseDir + "/args", &argsText)) {
    std::printf("%s: no args file\n", caseArg.c_str());
    return false;
  }
  ReadFile(caseDir + "/environment", &envText);
  bool listsResults = ReadFile(caseDir + "/results", &resultsText);

  std::string work = MakeTempDir();
  if (work.empty()) {
    std::printf("%s: cannot make a temporary directory\n", caseArg.c_str());
    return false;
  }
  work = AbsolutePath(work);
  std::string scratch = work + "/" + BaseName(caseDir);
  std::string record = work + "/record";
  if (std::string why = golden::CopyTree(caseDir, scratch); !why.empty() || mkdir(record.c_str(), 0755) != 0) {
    std::printf("%s: cannot prepare the scratch copy: %s\n", caseArg.c_str(), why.c_str());
    golden::RemoveTree(work);
    return false;
  }
  const std::vector<std::pair<std::string, std::string>> placeholders{
      {scratch, "@CASE@"}, {s.core, "@CORE@"}, {s.modules, "@MODULES@"}, {s.shipped, "@SHIPPED@"}};
  auto fill = [&](std::vector<std::string> lines) {
    for (auto& line : lines)
      for (const auto& [path, name] : placeholders) ReplaceAll(&line, name, path);
    return lines;
  };

  std::map<std::string, std::string> actual;
  actual["status"] = RunCase(s, scratch, fill(Lines(argsText)), fill(Lines(envText)), record) + "\n";
  for (const auto& name : kOutputs) {
    if (name == "status") continue;
    std::string text;
    if (name == "results") {
      if (listsResults) text = golden::DescribePaths(scratch, ResultPaths(resultsText));
    } else {
      ReadFile(record + "/" + name, &text);
    }
    for (const auto& [path, placeholder] : placeholders) ReplaceAll(&text, path, placeholder);
    ReplaceAll(&text, caseDir, "@CASE@");
    if (name == "stderr") text = golden::NormaliseTimes(text);
    actual[name] = text;
  }
  if (std::string why = golden::RemoveTree(work); !why.empty()) std::printf("%s: %s\n", caseArg.c_str(), why.c_str());

  std::string expectedDir = caseDir + "/expected";
  bool ok = true;
  if (s.update) mkdir(expectedDir.c_str(), 0755);
  for (const auto& name : kOutputs) {
    std::string path = expectedDir + "/" + name;
    std::string want;
    if (!ReadFile(path, &want) && name == "status") want = "0\n";
    const std::string& got = actual[name];
    bool empty = got.empty() || (name == "status" && got == "0\n");
    if (s.update) {
      if (empty) {
        unlink(path.c_str());
      } else {
        WriteFile(path, got);
      }
      continue;
    }
    if (want == got) continue;
    ok = false;
    std::printf("%s: %s differs\n", caseArg.c_str(), name.c_str());
    std::fputs(golden::UnifiedDiff("expected/" + name, "actual/" + name, want, got).c_str(), stdout);
  }
  if (s.update) std::printf("%s: expected files written\n", caseArg.c_str());
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  Settings s;
  const char* env = std::getenv("GOLDEN_UPDATE");
  s.update = env != nullptr && std::string(env) == "1";
  std::vector<std::string> cases;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--update") {
      s.update = true;
    } else if ((a == "--harness" || a == "--core" || a == "--modules" || a == "--shipped") && i + 1 < argc) {
      std::string v = AbsolutePath(argv[++i]);
      (a == "--harness" ? s.harness : a == "--core" ? s.core : a == "--modules" ? s.modules : s.shipped) = v;
    } else {
      cases.push_back(a);
    }
  }
  if (s.harness.empty() || s.core.empty() || cases.empty()) {
    std::fprintf(stderr,
                 "usage: golden_runner [--update] --harness EXE --core MODULE --modules DIR [--shipped DIR] "
                 "CASE-DIR...\n");
    return 64;
  }
  if (s.shipped.empty()) s.shipped = s.core.substr(0, s.core.find_last_of('/'));
  int failed = 0;
  for (const auto& c : cases)
    if (!Check(s, c)) failed++;
  return failed == 0 ? 0 : 1;
}
