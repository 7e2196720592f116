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
//
//   doccheck [--run ROOT] SOURCE-ROOT PAGE...
//
// Prints one line per problem and exits 1 when there was one.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Block {
  std::string marker;  // the marker line's content, e.g. "from: examples/x.cc"
  int line = 0;        // the opening fence's line number
  std::vector<std::string> lines;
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
  for (size_t i = 0; i < page.size(); i++) {
    if (page[i].rfind("```", 0) != 0) continue;
    Block b;
    b.line = static_cast<int>(i) + 1;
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

}  // namespace

int main(int argc, char** argv) {
  bool run = false;
  std::string runRoot;
  std::vector<std::string> args;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a == "--run" && i + 1 < argc) {
      run = true;
      runRoot = argv[++i];
    } else {
      args.push_back(a);
    }
  }
  if (args.size() < 2) {
    std::fprintf(stderr, "usage: doccheck [--run ROOT] SOURCE-ROOT PAGE...\n");
    return 64;
  }
  const std::string root = args[0];
  int problems = 0, checked = 0, ran = 0;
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
    for (const Block& b : Blocks(page)) {
      if (b.marker.rfind("from:", 0) == 0) {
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
        problem(args[p], b.line, "the block has no <!-- from: FILE -->, <!-- run: DIR --> or <!-- text --> before it");
      }
    }
  }
  std::printf("doccheck: %d blocks found in their files, %d run, %d problems\n", checked, ran, problems);
  return problems == 0 ? 0 : 1;
}
