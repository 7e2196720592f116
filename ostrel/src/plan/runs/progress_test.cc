// The progress line, by real runs of the program whose standard error is a pseudo-terminal:
// it is drawn while a copy pours, cleared before every log line and at the end, so that the
// log lines are intact; --no-progress and a standard error that is not a terminal show none.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <regex>

#include "runs.h"

namespace planruns {
namespace {

struct PtyRan {
  int status = -1;
  std::string err;  // all the terminal received
};

// Runs the program in s's folder with its scripts, the core and local modules and args, its
// standard error a pseudo-terminal in raw mode (no newline translation), its standard output
// /dev/null.
PtyRan RunOnTerminal(const Scratch& s, const std::vector<std::string>& args) {
  PtyRan ran;
  int master = -1, slave = -1;
  struct termios raw {};
  cfmakeraw(&raw);
  if (::openpty(&master, &slave, nullptr, &raw, nullptr) != 0) {
    ADD_FAILURE() << "openpty: " << std::strerror(errno);
    return ran;
  }
  std::vector<std::string> argv = {Program(), "-d", "scripts", "-m", CoreModule(), "-m", LocalModule()};
  argv.insert(argv.end(), args.begin(), args.end());
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, 0);
    ::dup2(null, 1);
    ::dup2(slave, 2);
    ::close(master);
    if (::chdir(s.Path().c_str()) != 0) ::_exit(125);
    ::setenv("PWD", s.Path().c_str(), 1);  // the scripts find their content under it
    std::vector<char*> c;
    for (std::string& a : argv) c.push_back(a.data());
    c.push_back(nullptr);
    ::execv(c[0], c.data());
    ::_exit(126);
  }
  ::close(slave);
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(master, buffer, sizeof buffer);
    if (n > 0) {
      ran.err.append(buffer, static_cast<size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;  // EIO once the program and its children closed the terminal
    }
  }
  ::close(master);
  int status = 0;
  ::waitpid(pid, &status, 0);
  ran.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return ran;
}

void ManyFiles(const Scratch& s, int n) {
  s.Write("scripts/site.mrvl",
          "  target site\n"
          "    env \"PWD\" => here\n"
          "    ensure Directory \"out\" => out\n"
          "      path <- \"" + s.Path() + "/out\"\n"
          "      @teardown delete\n"
          "    files.dir here \"content\" => content\n"
          "    files.copy content out\n");
  for (int i = 0; i < n; i++) s.Write("content/f" + std::to_string(i) + ".txt", "file " + std::to_string(i) + "\n");
}

// One whole log line.
const std::regex kLogLine("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d [^\r\033\n]*\n");

TEST(ProgressLine, IsDrawnWhileACopyPoursAndClearedBeforeEveryLogLine) {
  Scratch s;
  ManyFiles(s, 200);
  PtyRan ran = RunOnTerminal(s, {"site"});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::regex drawing("\r\033\\[Kprogress: (\\d+) files, [0-9.]+ [KMG]iB, \\d+ files/s");
  ASSERT_TRUE(std::regex_search(ran.err, drawing)) << ran.err;
  // Every drawing is followed by a clearing (the next drawing begins with one): taking them all
  // away, and the clearings left, leaves the log lines whole.
  std::string rest = std::regex_replace(
      ran.err, std::regex("\r\033\\[Kprogress: [^\r\033\n]*(?=\r\033\\[K)"), "");
  rest = std::regex_replace(rest, std::regex("\r\033\\[K"), "");
  EXPECT_EQ(std::regex_replace(rest, kLogLine, ""), "") << rest;
  EXPECT_NE(rest.find("local: copied into " + s.Path() + "/out: 200 written, 0 unchanged"), std::string::npos) << rest;
  // The counts only grow, up to the files poured.
  long last = 0;
  for (std::sregex_iterator it(ran.err.begin(), ran.err.end(), drawing), end; it != end; ++it) {
    long files = std::stol((*it)[1]);
    EXPECT_GE(files, last);
    last = files;
  }
  EXPECT_LE(last, 200);
  EXPECT_GT(last, 0);
}

TEST(ProgressLine, NoProgressOrAStandardErrorThatIsNoTerminalShowsNone) {
  Scratch s;
  ManyFiles(s, 50);
  PtyRan quiet = RunOnTerminal(s, {"--no-progress", "site"});
  ASSERT_EQ(quiet.status, 0) << quiet.err;
  EXPECT_EQ(quiet.err.find('\033'), std::string::npos) << quiet.err;
  EXPECT_EQ(std::regex_replace(quiet.err, kLogLine, ""), "") << quiet.err;
  std::filesystem::remove_all(s.Path() + "/out");
  Ran piped = s.Morvel({LocalModule()}, {"site"});
  ASSERT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.err.find('\033'), std::string::npos) << piped.err;
  EXPECT_EQ(piped.err.find("progress"), std::string::npos) << piped.err;
  // The same log, line for line, as with --no-progress.
  auto untimed = [](const std::string& log) { return std::regex_replace(log, std::regex("\\d{4}/\\d\\d/\\d\\d \\d\\d:\\d\\d:\\d\\d "), ""); };
  EXPECT_EQ(untimed(piped.err), untimed(quiet.err));
}

}  // namespace
}  // namespace planruns
