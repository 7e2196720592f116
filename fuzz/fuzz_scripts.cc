// libFuzzer target: one input is one set of script files, read by the real pipeline in process.
//
// For every input the target writes the scripts into a private temporary script directory,
// builds a driver as the program's start-up does, loads the core module and the test modules,
// collects the directory and then either
//   - runs the main handler (which reads, resolves and deploys) when the input names a target:
//     with the words of a first line "#! ..." as the handler's arguments, or else with the name
//     of the first `target` line; or
//   - calls DoStuff (parse and resolve) when it names none.
// A line that starts with "##file" begins a new script file (at most four per input), and one
// that starts with "##env" the environment file (read as "-e fuzz" would read it). Lines
// that do not begin with white space are commentary to the reader, so these markers are
// scripts' own text too.
//
// Stops end the iteration, not the process: a stop hook throws utils::Stopped, which is caught
// here and recorded with the storage mode it happened in (0 while reading and resolving). Every
// new stop message is printed to standard error as "MORVEL-STOP mode=M status=S: message".
// Environment:
//   MORVEL_FUZZ_STOP_LOG  append every new stop line to this file too
//   MORVEL_FUZZ_STOP_DIR  keep the first input that reached each new stop in this directory
//   MORVEL_FUZZ_VERBOSE   keep the program's standard output (sent to /dev/null otherwise)
//   MORVEL_FUZZ_CORE, MORVEL_FUZZ_TESTMODULES, MORVEL_FUZZ_GOLDEN  override the paths built in
// The process works in a private temporary directory (pass libFuzzer absolute paths).
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "impl/driver.h"
#include "morvel/errorsink/errorsink.h"
#include "morvel/testhelpers/testhelpers.h"
#include "morvel/utils/dump.h"
#include "morvel/utils/log.h"

extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace {

namespace fs = std::filesystem;

class nullWriter : public utils::Writer {
 public:
  void Write(std::string_view) override {}
};

nullWriter* discard() {
  static nullWriter* writer = driverbottom::New<nullWriter>();
  return writer;
}

// Exports go through a real dump writer, so that broken descriptions stop as they would.
class fuzzStorer : public testhelpers::TestStorer {
 public:
  driverbottom::IndentWriter* GetWriter(int) override { return utils::NewIndentWriter(*discard()); }
};

class fuzzStepLogger : public testhelpers::TestStepLogger {
 public:
  void Log(std::string_view format, const utils::Args& args) override { (void)utils::Sprintf(format, args); }
};

std::string envOr(const char* name, const char* fallback) {
  const char* value = std::getenv(name);
  return value != nullptr && *value != 0 ? value : fallback;
}

struct setup {
  std::string scriptDir;
  std::vector<std::string> modules;
  std::string stopLog, stopDir;
};

setup* config = nullptr;
std::string* tempRoot = nullptr;
impl::DriverImpl* current = nullptr;
std::map<std::string, int>* stopsSeen = nullptr;

// The stop's key: its mode and message, with runs of digits folded and whatever follows the
// first ": " (the offending text, a path) left out, so that line numbers, step indexes and
// fuzzed text do not make every stop new.
std::string stopKey(int mode, const utils::Stopped& stop) {
  std::string message = stop.message;
  if (size_t colon = message.find(": "); colon != std::string::npos) message = message.substr(0, colon) + ": ...";
  std::string folded;
  for (char c : message.substr(0, 160)) {
    bool digit = c >= '0' && c <= '9';
    if (digit && !folded.empty() && folded.back() == '#') continue;
    folded += digit ? '#' : (c == '\n' ? ' ' : c);
  }
  return "mode=" + std::to_string(mode) + " status=" + std::to_string(stop.status) + ": " + folded;
}

void recordStop(const utils::Stopped& stop, const uint8_t* data, size_t size) {
  int mode = current != nullptr ? current->ObtainCoreTools().Storage->CurrentMode() : -9;
  std::string key = stopKey(mode, stop);
  if ((*stopsSeen)[key]++ > 0) return;
  std::string line = "MORVEL-STOP " + key + "\n";
  std::fputs(line.c_str(), stderr);
  if (!config->stopLog.empty()) {
    std::ofstream(config->stopLog, std::ios::app) << line;
  }
  if (!config->stopDir.empty()) {
    std::string base = config->stopDir + "/" + std::to_string(std::hash<std::string>()(key));
    if (!fs::exists(base + ".mrvl")) {
      std::ofstream(base + ".mrvl", std::ios::binary).write(reinterpret_cast<const char*>(data), size);
      std::ofstream(base + ".txt") << key << "\n";
    }
  }
}

// Splits the input into script files at lines starting with "##file" (and the environment file
// at a line starting with "##env"), and writes them. Answers whether there is an environment file.
bool writeScripts(const std::string& input) {
  for (const auto& entry : fs::directory_iterator(config->scriptDir)) fs::remove(entry.path());
  std::vector<std::string> files(1);
  std::string envs;
  bool inEnvs = false, haveEnvs = false;
  size_t start = 0;
  while (start <= input.size()) {
    size_t end = input.find('\n', start);
    std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start + 1);
    if (line.rfind("##file", 0) == 0 && files.size() < 4) files.emplace_back(), inEnvs = false;
    if (line.rfind("##env", 0) == 0) inEnvs = haveEnvs = true;
    (inEnvs ? envs : files.back()) += line;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  for (size_t i = 0; i < files.size(); i++) {
    std::ofstream(config->scriptDir + "/f" + std::to_string(i) + ".mrvl", std::ios::binary) << files[i];
  }
  if (haveEnvs) std::ofstream(config->scriptDir + "/fuzz.envs", std::ios::binary) << envs;
  return haveEnvs;
}

// The process environment as it was at start-up, put back after every input that set variables.
std::vector<std::string>* startEnvironment = nullptr;

void restoreEnvironment() {
  clearenv();
  for (const auto& entry : *startEnvironment) {
    size_t eq = entry.find('=');
    setenv(entry.substr(0, eq).c_str(), entry.substr(eq + 1).c_str(), 1);
  }
}

bool isSpace(char c) { return c == ' ' || c == '\t'; }

std::vector<std::string> words(const std::string& text) {
  std::vector<std::string> out;
  std::string word;
  for (char c : text) {
    if (isSpace(c) || c == '\r') {
      if (!word.empty()) out.push_back(word), word.clear();
    } else {
      word += c;
    }
  }
  if (!word.empty()) out.push_back(word);
  return out;
}

// The main handler's arguments: the words of a first line "#! ...", else the name of the first
// target line; none means the scripts are only read and resolved.
std::vector<std::string> handlerArgs(const std::string& input) {
  size_t start = 0;
  bool first = true;
  while (start < input.size()) {
    size_t end = input.find('\n', start);
    std::string line = input.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (first && line.rfind("#!", 0) == 0) return words(line.substr(2));
    first = false;
    if (!line.empty() && isSpace(line[0])) {
      std::vector<std::string> w = words(line);
      if (w.size() >= 2 && w[0] == "target") return {w[1]};
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

[[noreturn]] void setupFailed(const std::string& what) {
  std::fprintf(stderr, "fuzz setup failed: %s\n", what.c_str());
  std::abort();
}

void runOne(const std::string& input, bool haveEnvs) {
  errorsink::ErrorSink* sink = errorsink::NewConsoleSink();
  current = impl::NewDriver(sink, utils::StdoutWriter());
  auto* reg = current->ObtainCoreTools().Register;
  reg->ProvideDriver("testhelpers.TestStorer", driverbottom::New<fuzzStorer>());
  reg->ProvideDriver("testhelpers.TestStepLogger", driverbottom::New<fuzzStepLogger>());
  if (current->ReadScriptsFrom(config->scriptDir)) setupFailed("cannot read " + config->scriptDir);
  if (haveEnvs) (void)current->FindAndReadEnvs({config->scriptDir}, "fuzz.envs");
  for (const auto& mod : config->modules) {
    if (driverbottom::Error err = current->UseModule(mod)) setupFailed(mod + ": " + err.Text());
  }
  std::vector<std::string> args = handlerArgs(input);
  if (args.empty()) {
    (void)current->DoStuff();
    return;
  }
  auto* handler = current->ObtainCoreTools().Recall->Find("main-args", "main").As<driverbottom::MainHandler>();
  if (handler == nullptr) setupFailed("no main handler");
  handler->RunWithArgs(*current, args);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  config = new setup();
  stopsSeen = new std::map<std::string, int>();
  char pattern[] = "/tmp/morvel-fuzz-XXXXXX";
  if (mkdtemp(pattern) == nullptr) setupFailed("mkdtemp");
  tempRoot = new std::string(pattern);
  std::atexit([] {
    std::error_code ignored;
    fs::remove_all(*tempRoot, ignored);
  });
  config->scriptDir = std::string(pattern) + "/scripts";
  fs::create_directories(config->scriptDir);
  // The working directory, which scripts see through the file verbs, is a private copy of the
  // golden cases' small trees rather than wherever the fuzzer was started.
  std::string work = std::string(pattern) + "/work";
  fs::create_directories(work);
  std::string golden = envOr("MORVEL_FUZZ_GOLDEN", MORVEL_FUZZ_GOLDEN);
  for (const char* tree : {"files-tree/tree", "files-tree/outside", "files-nesting/levels"}) {
    std::error_code ignored;
    fs::copy(golden + "/" + tree, work + "/" + fs::path(tree).filename().string(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ignored);
  }
  if (chdir(work.c_str()) != 0) setupFailed("chdir " + work);
  config->modules.push_back(envOr("MORVEL_FUZZ_CORE", MORVEL_FUZZ_CORE));
  std::string testModules = envOr("MORVEL_FUZZ_TESTMODULES", MORVEL_FUZZ_TESTMODULES);
  for (const char* name : {"blank", "probe", "files_dest", "policy_attacher"}) {
    std::string path = testModules + "/" + name + ".so";
    if (fs::exists(path)) config->modules.push_back(path);
  }
  startEnvironment = new std::vector<std::string>();
  for (char** entry = environ; *entry != nullptr; entry++) startEnvironment->push_back(*entry);
  config->stopLog = envOr("MORVEL_FUZZ_STOP_LOG", "");
  config->stopDir = envOr("MORVEL_FUZZ_STOP_DIR", "");
  if (!config->stopDir.empty()) fs::create_directories(config->stopDir);
  if (std::getenv("MORVEL_FUZZ_VERBOSE") == nullptr) {
    int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, 1), close(null);
    utils::SetLogOutput([](std::string_view) {});
  }
  utils::SetStopHook([](const utils::Stopped& stop) { throw stop; });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string input(reinterpret_cast<const char*>(data), size);
  bool haveEnvs = writeScripts(input);
  try {
    runOne(input, haveEnvs);
  } catch (const utils::Stopped& stop) {
    recordStop(stop, data, size);
  }
  if (haveEnvs) restoreEnvironment();
  std::fflush(stdout);
  return 0;
}
