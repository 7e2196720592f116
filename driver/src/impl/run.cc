/*
 * Runs the program from its command line to its exit status. RunMorvelWithConfig builds the
 * driver, sorts the arguments into directories, environment names, modules and the rest, then
 * collects scripts, applies environment files and loads modules, in that order whatever the order
 * of the options. After that it takes one of three ways: describe the modules, list the targets,
 * or hand the remaining arguments to the main handler that a module registered. Scripts are only
 * collected here; parsing waits for DoStuff, which the listing calls itself.
 */
#include "morvel/impl/run.h"

#include <cstdio>

#include "impl/driver.h"
#include "morvel/driverbottom/describe.h"
#include "morvel/utils/log.h"

// The program's version, set by the build.
#ifndef MORVEL_VERSION
#define MORVEL_VERSION "unknown"
#endif

namespace impl {

namespace {

// Writes by length and not as a format, so percent signs in the text come out as they are.
void Print(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

void Help() {
  Usage();
  Print(R"(
Reads the deployment scripts (*.mrvl) of the script directories, loads the modules and hands
every other argument to the main handler of the core module, which deploys, tears down or
plans the targets named.

Options of the program (anywhere on the command line; the value is the next argument):
  -d DIR               a script directory (repeatable; at least one is needed)
  -e NAME              apply NAME.envs of every script directory (repeatable)
  -m, --module MODULE  load a module (repeatable, in order: ostrel.so before local.so);
                       a name without a slash is looked for in the current directory, in
                       each folder of MORVEL_MODULE_PATH, then in the installed modules folder
  --describe [NAME]    list the verbs, functions and kinds the loaded modules register,
                       or show NAME in full
  --list-targets       read the scripts and print their targets, one per line
  --help               show this text
  --version            show the version of morvel and of the module contract

Options of the core module's main handler (ostrel.so):
  --destroy            tear down the lines marked @destroy, update the rest
  --teardown           tear every named target down instead of updating it
  --plan               print what the run would change, change nothing
  --check              a plan whose exit status says whether anything would change (3)
  --json               with --plan or --check: the plan as one JSON document; on a
                       deployment or a teardown: what every line did, as one JSON
                       document printed last on standard output
  --json=FILE          the same document, written to FILE instead
  --verbose            a plan also lists the actions that would change nothing; a run
                       logs every path it writes or removes
  --no-progress        no progress line on a terminal while a run pours or works on a fleet
  --parallel N         how many remote hosts are worked on at once (default 4)
  --diff               with --plan or --check: show how the contents of files would change
  --limit PATTERN[,PATTERN...]
                       every host group keeps only its machines whose name or address
                       matches one of the globs; a pattern that matches no machine stops
                       the run (2) before anything changes
  --rollback           switches the releases of the targets back to the one before (not
                       with --teardown)

Environment:
  MORVEL_MODULE_PATH   colon-separated folders where modules named without a slash are found

Example:
  morvel -d scripts -e dev -m ostrel.so -m local.so site
)");
  // Worked out at run time, because the list depends on the environment and on where the running
  // program is installed.
  std::vector<std::string> folders = ModuleFolders();
  std::string tried;
  for (const std::string& folder : folders) tried += (tried.empty() ? "" : ", ") + folder;
  Print(utils::Sprintf("\nModules named without a slash are looked for in: %s\n", {tried}));
}

// Prints the targets of the scripts as the repository learns them: names introduced into the
// top scope as top-level forms, in the order of the scripts.
class TargetLister : public driverbottom::SymbolListener {
 public:
  explicit TargetLister(driverbottom::Scope* top) : top_(top) {}
  void ReadingFile(const std::string&) override {}
  void Symbol(driverbottom::Scope* scope, const driverbottom::SymbolName& name,
              driverbottom::Describable* definition) override {
    // Scopes are compared by address, so a name in a nested scope is left out. The cast drops
    // top-scope names that are no top-level form, such as the built-in true and false, which are
    // number tokens.
    if (scope == top_ && driverbottom::Cast<driverbottom::TopLevelForm>(definition) != nullptr) names += name + "\n";
  }
  std::string names;

 private:
  driverbottom::Scope* top_;
};

}  // namespace

void Usage() { Print("Usage: morvel [-m|--module module] <target> ...\n"); }

int RunMorvel(const std::vector<std::string>& args) { return RunMorvelWithConfig(nullptr, args); }

// With args of size 1 and i at 0 there is no next argument, and err becomes the error. The value
// is not examined: an empty string or another option is returned like any other.
ArgResult nextArg(const std::vector<std::string>& args, size_t i, const std::string& err) {
  if (i + 1 >= args.size()) return {"", driverbottom::Error::New(err)};
  return {args[i + 1], {}};
}

// A null config is allowed and skipped. The result is the exit status: 1 for a failure, otherwise
// 0 or the status that was asked for during the run.
int RunMorvelWithConfig(std::function<driverbottom::Error(driverbottom::Driver&)> config,
                        const std::vector<std::string>& args) {
  errorsink::ErrorSink* sink = errorsink::NewConsoleSink();
  DriverImpl* driver = NewDriver(sink, utils::StdoutWriter());
  // Runs before any argument is looked at, so it takes effect even for --help, and an error from
  // it stops the program.
  if (config) {
    if (driverbottom::Error err = config(*driver)) utils::Stop(err.Text());
  }

  std::vector<std::string> dirs, envs, modules, others;
  bool describe = false, listTargets = false;
  std::string describeName;
  for (size_t i = 0; i < args.size(); i++) {
    const std::string& arg = args[i];
    // An option that takes a value sets both of these and falls through to the shared code after
    // the chain; the other branches return or continue. A new option with a value has to set both,
    // since into is dereferenced there.
    std::vector<std::string>* into = nullptr;
    const char* missing = nullptr;
    if (arg == "--help") {
      Help();
      return 0;
    } else if (arg == "--version") {
      Print(utils::Sprintf("morvel %s\nmodule contract %d\n", {MORVEL_VERSION, MORVEL_MODULE_CONTRACT_VERSION}));
      return 0;
    } else if (arg == "--describe" || arg.rfind("--describe=", 0) == 0) {
      describe = true;
      // "--describe" has 10 characters, so anything longer is the form with "=" and the name
      // starts at 11: "--describe=sum" gives "sum". A bare "--describe=" gives an empty name,
      // which means the whole listing.
      if (arg.size() > 10) {
        describeName = arg.substr(11);
      } else if (i + 1 < args.size() && !args[i + 1].empty() && args[i + 1][0] != '-') {
        describeName = args[++i];
      }
      continue;
    } else if (arg == "--list-targets") {
      listTargets = true;
      continue;
    } else if (arg == "-d") {
      into = &dirs, missing = "there is no argument dir";
    } else if (arg == "-e") {
      into = &envs, missing = "there is no argument env";
    } else if (arg == "-m" || arg == "--module") {
      into = &modules, missing = "there is no argument module";
    } else {
      // Options unknown here, such as --plan, are kept with the target names in their given order;
      // the main handler reads them.
      others.push_back(arg);
      continue;
    }
    // The value is taken whatever it looks like, so "-d --help" names a directory called "--help"
    // and shows no help.
    auto [value, err] = nextArg(args, i, missing);
    if (err) {
      Print(err.Text() + "\n");
      return 1;
    }
    into->push_back(value);
    // Steps over the value, which would otherwise be read again as an argument of its own.
    i++;
  }

  // Has to come before the modules load, because registrations made earlier are not remembered.
  // The built-in functions were registered in NewDriver and so are not described.
  if (describe) driver->RecordRegistrations();
  if (dirs.empty() && !describe) {
    Print("no script directories specified");
    return 1;
  }
  for (const auto& dir : dirs) {
    utils::Logf("loading scripts from %s\n", {dir});
    // ReadScriptsFrom has already printed its reason, so nothing is added here.
    if (driver->ReadScriptsFrom(dir)) return 1;
  }
  for (const auto& env : envs) {
    std::string file = env + ".envs";
    utils::Logf("reading envs from %s\n", {file});
    // With --describe the directories may be missing, but -e still needs one: with none to search,
    // nothing is found and the run ends here.
    if (!driver->FindAndReadEnvs(dirs, file)) {
      Print(utils::Sprintf("did not find any files called %s in the specified directories\n", {file}));
      return 1;
    }
  }
  // Order matters, as a module can register only into extension points declared before it. A
  // module without the entry point is logged and gives no error, so loading goes on with the next.
  for (const auto& mod : modules) {
    if (driverbottom::Error err = driver->UseModule(mod)) {
      Print(utils::Sprintf("Could not open module %s: %v\n", {mod, err}));
      return 1;
    }
  }

  if (describe) {
    std::string text;
    // Only a name that was asked for can be missing; the listing counts as found even when it is
    // empty.
    bool found = Describe(driver->Loaded(), describeName, text);
    if (!found) text = utils::Sprintf("no module loaded registers anything called %s\n", {describeName});
    Print(text);
    return found ? 0 : 1;
  }
  if (listTargets) {
    auto* lister = driverbottom::New<TargetLister>(driver->ObtainCoreTools().Repository->TopScope());
    // Added before DoStuff, so that the lister hears of the names while the scripts are read.
    driver->AddSymbolListener(lister);
    // Errors in the scripts are reported as in any run, and the status says so.
    bool failed = static_cast<bool>(driver->DoStuff());
    // Printed even after a failure, so the targets learned before it are still shown.
    Print(lister->names);
    return failed || driver->RunFailed() ? 1 : 0;
  }

  // The handler comes from a loaded module, as the built-ins declare the main-args point but
  // register nothing in it.
  auto* handler = driver->ObtainCoreTools().Recall->Find("main-args", "main").As<driverbottom::MainHandler>();
  if (handler == nullptr) {
    utils::Log("no loaded module runs targets: load the core module first (-m ostrel.so, then -m local.so for its kinds)");
    utils::Stop("main handler was not a MainHandler");
  }
  // The scripts are still unparsed at this point; the handler gets the driver, through which
  // DoStuff can be called.
  handler->RunWithArgs(*driver, others);
  // The main handler reports its own failures; the status tells scripts and CI about them.
  if (driver->RunFailed()) return 1;
  // Looked at only when nothing failed, so a failure gives 1 whatever status was asked for. A
  // value that is not an integer, or none, gives 0.
  driverbottom::Value asked = driver->ObtainCoreTools().RetrieveOther(driverbottom::EXIT_STATUS_KEY);
  return asked.IsInteger() ? static_cast<int>(asked.Integer()) : 0;
}

}  // namespace impl
