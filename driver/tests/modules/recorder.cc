// A test module whose main handler records what it is given on standard output:
//
//   args: [a] [b] ...          the arguments, each in brackets
//   NAME=value | NAME unset    for each name in $MORVEL_REC_SHOW (comma-separated), as the
//                              environment held it when the module was loaded
//
// and then acts on the arguments it knows:
//   --user-error   calls UserError("x") and UserError("y"), then prints a newline
//   --parse        lists the files DoStuff reads ("reading NAME") and prints its answer
//   --builtins     prints the driver's built-in names and which built-in functions exist
//   --stop         stops the program (exit status 2) after all of the above
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "morvel/driverbottom/driverbottom.h"
#include "morvel/utils/log.h"

namespace {

std::string seenAtLoad;

class printingListener : public driverbottom::SymbolListener {
 public:
  void ReadingFile(const std::string& name) override { std::printf("reading %s\n", name.c_str()); }
  void Symbol(driverbottom::Scope*, const driverbottom::SymbolName&, driverbottom::Describable*) override {}
};

// Top-level lines would be attached here; the recorder's scripts have none.
class nothingAttacher : public driverbottom::AttachResult {
 public:
  driverbottom::Error Attach(driverbottom::Object*) override {
    return driverbottom::Error::New("the recorder attaches nothing");
  }
  driverbottom::Object* MakeAssign(driverbottom::Holder*, driverbottom::Identifier*,
                                   driverbottom::Object* action) override {
    return action;
  }
};

class nothingAttacherCreator : public driverbottom::AttacherCreator {
 public:
  driverbottom::AttachResult* Create(driverbottom::Scope*) override { return driverbottom::New<nothingAttacher>(); }
};

void PrintBuiltins(driverbottom::CoreTools& tools) {
  for (const char* name : {"true", "false"}) {
    auto* number = dynamic_cast<driverbottom::Number*>(tools.Repository->TopScope()->FindDefinition(name));
    if (number == nullptr) {
      std::printf("%s missing\n", name);
    } else {
      const driverbottom::Location* at = number->Loc();
      std::printf("%s=%g at %s\n", name, number->F64(), at ? at->String().c_str() : "(none)");
    }
  }
  std::string line = "functions:";
  for (const char* op : {"->", "sum", "*", "/", "+", "-", "hours"}) {
    if (tools.Recall->Find("function-defn", op).As<driverbottom::Function>()) line += std::string(" ") + op;
  }
  std::printf("%s\n", line.c_str());
}

class recorder : public driverbottom::MainHandler {
 public:
  void RunWithArgs(driverbottom::Driver& driver, const std::vector<std::string>& args) override {
    std::string line = "args:";
    for (const auto& arg : args) line += " [" + arg + "]";
    std::printf("%s\n%s", line.c_str(), seenAtLoad.c_str());
    bool stop = false;
    for (const auto& arg : args) {
      if (arg == "--user-error") {
        driver.UserError("x");
        driver.UserError("y");
        std::printf("\n");
      } else if (arg == "--parse") {
        driver.AddSymbolListener(driverbottom::New<printingListener>());
        driverbottom::Error err = driver.DoStuff();
        std::printf("DoStuff: %s\n", err ? err.Text().c_str() : "ok");
      } else if (arg == "--builtins") {
        PrintBuiltins(driver.ObtainCoreTools());
      } else if (arg == "--stop") {
        stop = true;
      }
    }
    if (stop) utils::Stop("recorder stopped");
  }
};

}  // namespace

extern "C" MORVEL_EXPORT void RegisterWithDriver(driverbottom::Driver* driver, driverbottom::Error* result) {
  if (const char* names = std::getenv("MORVEL_REC_SHOW")) {
    std::stringstream list(names);
    for (std::string name; std::getline(list, name, ',');) {
      const char* value = std::getenv(name.c_str());
      seenAtLoad += value ? name + "=" + value + "\n" : name + " unset\n";
    }
  }
  driver->ObtainCoreTools().Register->Register("main-args", "main", driverbottom::New<recorder>());
  driver->ObtainCoreTools().Register->Register("attacher", "top-level", driverbottom::New<nothingAttacherCreator>());
  *result = driverbottom::Error();
}
