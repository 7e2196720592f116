// doccheck: keeps the code of a Markdown page true. Every fenced block must be preceded, on the
// line before its opening fence, by one of
//
//   <!-- from: PATH -->   the block's lines occur, contiguous and verbatim, in the file PATH
//                         (relative to the source root), a file the build compiles or a test
//                         runs
//   <!-- run: DIR -->     the block is a shell script: with --run ROOT it is run by bash (-e -u
//                         -o pipefail) in the folder DIR of ROOT (a scratch copy of the source
//                         tree, so that what the block writes stays there), in the environment
//                         doccheck was given; it must succeed
//   <!-- text -->         not code (a folder layout); nothing to check
//   <!-- mrvl: ARGS -->   the block is a script: with --morvel PROGRAM it is written to
//   <!-- mrvl status=N: ARGS -->
//                         scripts/example.mrvl in a fresh scratch folder and run there as
//                         PROGRAM -d scripts -m MODULE... ARGS (the --module options in order;
//                         ARGS split at spaces); the exit status must be N (0 when not given)
//   <!-- file: PATH -->   the block is a file the next script's run needs (content, an .envs
//                         file): written to PATH in that run's scratch folder
//   <!-- output -->       right after a script block (no text between them): what the run
//                         writes to standard output, exactly
//   <!-- log -->          right after a script block or its output: what the run writes to
//                         standard error, exactly, without the log lines' timestamps
// In what a run writes, the scratch folder's path reads /tmp/example (a script that shows its
// working folder shows that).
//
//   doccheck [--run ROOT] [--morvel PROGRAM [--module MODULE]...] SOURCE-ROOT PAGE...
//
// Prints one line per problem and exits 1 when there was one.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Block {
  std::string marker;  // the marker line's content, e.g. "from: examples/x.cc"
  int line = 0;        // the opening fence's line number
  std::vector<std::string> lines;
  bool afterProse = false;  // text other than blank lines stands between the block before and this one
};

std::vector<std::string> ReadLines(const std::string& path, bool* ok) {
  std::ifstream in(path);
  *ok = static_cast<bool>(in);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t"), e = s.find_last_not_of(" \t");
  return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

// The blocks of a page, each with the marker on the line before its fence ("" when none).
std::vector<Block> Blocks(const std::vector<std::string>& page) {
  std::vector<Block> blocks;
  bool prose = false;
  for (size_t i = 0; i < page.size(); i++) {
    if (page[i].rfind("```", 0) != 0) {
      // The marker line of the next block is not prose.
      bool marker = i + 1 < page.size() && page[i + 1].rfind("```", 0) == 0;
      if (!Trim(page[i]).empty() && !marker) prose = true;
      continue;
    }
    Block b;
    b.line = static_cast<int>(i) + 1;
    b.afterProse = prose;
    prose = false;
    if (i > 0) {
      std::string before = Trim(page[i - 1]);
      if (before.rfind("<!--", 0) == 0 && before.size() >= 7 && before.substr(before.size() - 3) == "-->")
        b.marker = Trim(before.substr(4, before.size() - 7));
    }
    for (i++; i < page.size() && page[i].rfind("```", 0) != 0; i++) b.lines.push_back(page[i]);
    blocks.push_back(b);
  }
  return blocks;
}

bool Contains(const std::vector<std::string>& file, const std::vector<std::string>& block) {
  if (block.empty()) return true;
  for (size_t start = 0; start + block.size() <= file.size(); start++) {
    size_t k = 0;
    while (k < block.size() && file[start + k] == block[k]) k++;
    if (k == block.size()) return true;
  }
  return false;
}

int RunShell(const std::string& dir, const std::vector<std::string>& lines) {
  std::string script;
  for (const auto& l : lines) script += l + "\n";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    if (chdir(dir.c_str()) != 0) _exit(126);
    execl("/bin/bash", "bash", "-e", "-u", "-o", "pipefail", "-c", script.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}


// What a script block's run wrote, and how it ended.
struct ScriptRun {
  std::string out, err;
  int status = -1;
};

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  return all.str();
}

void ReplaceAll(std::string& text, const std::string& from, const std::string& to) {
  if (from.empty()) return;
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
    text.replace(at, from.size(), to);
}

// Standard error without the "YYYY/MM/DD HH:MM:SS " that begins each log line.
std::string WithoutTimestamps(const std::string& err) {
  std::istringstream lines(err);
  std::string out;
  for (std::string line; std::getline(lines, line);) {
    bool stamped = line.size() >= 20 && line[4] == '/' && line[7] == '/' && line[10] == ' ' && line[13] == ':' &&
                   line[16] == ':' && line[19] == ' ';
    out += (stamped ? line.substr(20) : line) + "\n";
  }
  return out;
}

std::string Joined(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& l : lines) text += l + "\n";
  return text;
}

// Runs a script block in a fresh scratch folder with the files the blocks before it gave.
ScriptRun RunScript(const std::string& program, const std::vector<std::string>& modules, const std::string& args,
                    const std::vector<std::string>& script,
                    const std::vector<std::pair<std::string, std::vector<std::string>>>& files) {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/doccheck.XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  ScriptRun run;
  if (mkdtemp(buffer.data()) == nullptr) {
    run.err = "cannot make a scratch folder";
    return run;
  }
  const std::string scratch = buffer.data();
  std::filesystem::create_directories(scratch + "/scripts");
  std::ofstream(scratch + "/scripts/example.mrvl") << Joined(script);
  for (const auto& [path, lines] : files) {
    std::filesystem::create_directories(std::filesystem::path(scratch + "/" + path).parent_path());
    std::ofstream(scratch + "/" + path) << Joined(lines);
  }
  std::vector<std::string> argv{program, "-d", "scripts"};
  for (const auto& m : modules) argv.insert(argv.end(), {"-m", m});
  std::istringstream words(args);
  for (std::string w; words >> w;) argv.push_back(w);
  const std::string outPath = scratch + "/.stdout", errPath = scratch + "/.stderr";
  std::fflush(nullptr);
  pid_t child = fork();
  if (child == 0) {
    int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(scratch.c_str()) != 0) _exit(126);
    setenv("PWD", scratch.c_str(), 1);
    std::vector<char*> raw;
    for (auto& a : argv) raw.push_back(a.data());
    raw.push_back(nullptr);
    execv(program.c_str(), raw.data());
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.out = Slurp(outPath);
  run.err = WithoutTimestamps(Slurp(errPath));
  ReplaceAll(run.out, scratch, "/tmp/example");
  ReplaceAll(run.err, scratch, "/tmp/example");
  std::filesystem::remove_all(scratch);
  return run;
}

// "mrvl: ARGS" or "mrvl status=N: ARGS": the arguments and the expected status.
bool ParseScriptMarker(const std::string& marker, std::string* args, int* status) {
  if (marker.rfind("mrvl", 0) != 0) return false;
  size_t colon = marker.find(':');
  if (colon == std::string::npos) return false;
  std::string options = Trim(marker.substr(4, colon - 4));
  *status = 0;
  if (!options.empty()) {
    if (options.rfind("status=", 0) != 0) return false;
    *status = std::atoi(options.c_str() + 7);
  }
  *args = Trim(marker.substr(colon + 1));
  return true;
}

// The first line at which two texts differ, for a problem's message.
std::string FirstDifference(const std::string& want, const std::string& got) {
  std::istringstream a(want), b(got);
  std::string la, lb;
  for (int line = 1;; line++) {
    bool ha = static_cast<bool>(std::getline(a, la)), hb = static_cast<bool>(std::getline(b, lb));
    if (!ha && !hb) return "they differ in their last line's end";
    if (!ha || !hb || la != lb)
      return "line " + std::to_string(line) + ": the page has \"" + (ha ? la : "(nothing)") + "\", the run wrote \"" +
             (hb ? lb : "(nothing)") + "\"";
  }
}

}  // namespace

int main(int argc, char** argv) {
  bool run = false;
  std::string runRoot, program;
  std::vector<std::string> modules;
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--run" && i + 1 < argc) {
      run = true;
      runRoot = argv[++i];
    } else if (a == "--morvel" && i + 1 < argc) {
      program = argv[++i];
    } else if (a == "--module" && i + 1 < argc) {
      modules.push_back(argv[++i]);
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: doccheck [--run ROOT] [--morvel PROGRAM [--module MODULE]...] SOURCE-ROOT PAGE...\n");
    return 64;
  }
  const std::string root = args[0];
  int problems = 0, checked = 0, ran = 0, scripts = 0;
  auto problem = [&](const std::string& page, int line, const std::string& what) {
    std::printf("%s:%d: %s\n", page.c_str(), line, what.c_str());
    problems++;
  };
  for (size_t p = 1; p < args.size(); p++) {
    bool ok;
    std::vector<std::string> page = ReadLines(args[p], &ok);
    if (!ok) {
      problem(args[p], 0, "cannot read the page");
      continue;
    }
    // The script block just run (what an output or log block after it is compared with), and
    // the files the next script's run gets.
    enum { kNone, kScript, kOutput, kLog } last = kNone;
    ScriptRun lastRun;
    bool lastRan = false;
    std::vector<std::pair<std::string, std::vector<std::string>>> files;
    for (const Block& b : Blocks(page)) {
      std::string scriptArgs;
      int wantStatus = 0;
      auto follows = last;
      last = kNone;
      if (ParseScriptMarker(b.marker, &scriptArgs, &wantStatus)) {
        last = kScript;
        lastRan = !program.empty();
        if (lastRan) {
          lastRun = RunScript(program, modules, scriptArgs, b.lines, files);
          if (lastRun.status != wantStatus)
            problem(args[p], b.line, "the script ended with status " + std::to_string(lastRun.status) + ", not " +
                                         std::to_string(wantStatus) + "; its output:\n" + lastRun.out + lastRun.err);
          scripts++;
        }
        files.clear();
      } else if (b.marker.rfind("file:", 0) == 0) {
        files.emplace_back(Trim(b.marker.substr(5)), b.lines);
      } else if (b.marker == "output" || b.marker == "log") {
        bool output = b.marker == "output";
        if (b.afterProse || (follows != kScript && !(follows == kOutput && !output))) {
          problem(args[p], b.line, "an " + b.marker + " block must follow a script block" +
                                       (output ? "" : " or its output block"));
          continue;
        }
        last = output ? kOutput : kLog;
        if (!lastRan) continue;
        const std::string want = Joined(b.lines), got = output ? lastRun.out : lastRun.err;
        if (want != got)
          problem(args[p], b.line, std::string("the run wrote another ") + (output ? "output" : "log") + ": " +
                                       FirstDifference(want, got));
      } else if (b.marker.rfind("from:", 0) == 0) {
        std::string path = Trim(b.marker.substr(5));
        std::vector<std::string> file = ReadLines(root + "/" + path, &ok);
        if (!ok) {
          problem(args[p], b.line, "cannot read " + path);
        } else if (!Contains(file, b.lines)) {
          problem(args[p], b.line, "the block is not in " + path + " as written");
        }
        checked++;
      } else if (b.marker.rfind("run:", 0) == 0) {
        if (run) {
          std::string dir = runRoot + "/" + Trim(b.marker.substr(4));
          if (int status = RunShell(dir, b.lines); status != 0)
            problem(args[p], b.line, "the block failed with status " + std::to_string(status));
          ran++;
        }
      } else if (b.marker != "text") {
        problem(args[p], b.line,
                "the block has no <!-- from: FILE -->, <!-- run: DIR -->, <!-- mrvl: ARGS -->, <!-- file: PATH -->, "
                "<!-- output -->, <!-- log --> or <!-- text --> before it");
      }
    }
  }
  std::printf("doccheck: %d blocks found in their files, %d run, %d scripts run, %d problems\n", checked, ran, scripts,
              problems);
  return problems == 0 ? 0 : 1;
}
