// The driver object in process: what NewDriver sets up, DoStuff's summaries, environment files
// across directories, user errors, and the embedding entry RunMorvelWithConfig.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "impl/driver.h"
#include "morvel/impl/run.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/log.h"

namespace {

using driverbottom::Value;

// Counts reports instead of printing them.
class countingSink : public errorsink::ErrorSink {
 public:
  // Derived from the count, so one report of any kind makes this true, and nothing here resets it.
  bool HasErrors() override { return reports > 0; }
  void Report(const errorsink::Location*, const std::string&) override { reports++; }
  // Formats first and then goes through Report, so a formatted report also counts exactly once.
  // The text itself is dropped.
  void Reportf(const errorsink::Location* at, std::string_view format, const utils::Args& args) override {
    Report(at, utils::Sprintf(format, args));
  }
  int reports = 0;
};

// A top-level form whose resolution answers a given requirement, optionally reporting first.
class form : public driverbottom::TopLevelForm {
 public:
  form(driverbottom::BindingRequirement answer, errorsink::ErrorRepI* reportTo)
      : answer_(answer), reportTo_(reportTo) {}
  void DumpTo(driverbottom::IndentWriter&) override {}
  const errorsink::Location* Loc() override { return nullptr; }
  std::string ShortDescription() override { return "form"; }
  // Counts the call and reports before answering, so the answer and the report vary independently:
  // a form can answer MAY_BE_BOUND and still leave an error behind, or answer ERROR_OCCURRED
  // without reporting.
  driverbottom::BindingRequirement Resolve(driverbottom::Resolver&) override {
    resolved++;
    if (reportTo_ != nullptr) reportTo_->Report(0, "form failed quietly");
    return answer_;
  }
  driverbottom::Scope* Scope() override { return nullptr; }
  driverbottom::SymbolName Name() override { return "form"; }
  int resolved = 0;

 private:
  driverbottom::BindingRequirement answer_;
  errorsink::ErrorRepI* reportTo_;
};

class recordingHandler : public driverbottom::MainHandler {
 public:
  void RunWithArgs(driverbottom::Driver&, const std::vector<std::string>& args) override { got = args; }
  std::vector<std::string> got;
};

using testhelpers::StopMessage;

// googletest builds a new fixture for each test, so every TEST_F starts with its own directory,
// error count and driver. Environment variables and the log output belong to the process and are
// not reset here.
class Impl : public testing::Test {
 protected:
  Impl() {
    // mkdtemp overwrites the X's in place, so the template has to be a writable array, not a
    // pointer to a literal.
    char tmpl[] = "/tmp/impl_test.XXXXXX";
    root = mkdtemp(tmpl);
  }
  ~Impl() override { std::filesystem::remove_all(root); }
  // Creates missing parent directories, so a name may contain slashes: "b/x.envs/inside" makes
  // x.envs a directory. The temporary stream closes at the end of its statement, so the content is
  // on disk before the path is returned.
  std::string Write(const std::string& name, const std::string& content) {
    std::string path = root + "/" + name;
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path) << content;
    return path;
  }

  std::string root;
  // Members are initialised in declaration order: sink and userErrors must stay above driver,
  // which is built from them, and driver above tools.
  countingSink* sink = driverbottom::New<countingSink>();
  utils::StringWriter userErrors;
  impl::DriverImpl* driver = impl::NewDriver(sink, userErrors);
  driverbottom::CoreTools& tools = driver->ObtainCoreTools();
};

TEST_F(Impl, NewDriverBuildsTheToolsAndDeclaresTheDriversExtensionPoints) {
  EXPECT_EQ(tools.Resolver, nullptr);
  EXPECT_EQ(tools.Parser, nullptr);
  // The two members have different interface types, so both are cast to Object to check that one
  // object serves them.
  EXPECT_EQ(dynamic_cast<driverbottom::Object*>(tools.Register), dynamic_cast<driverbottom::Object*>(tools.Recall));
  EXPECT_EQ(tools.Storage->CurrentMode(), 0);
  for (const char* point : {"main-args", "top-level", "attacher", "prop-interpreter", "function-defn"}) {
    EXPECT_TRUE(tools.Recall->Find(point, "nobody").IsAbsent()) << point;
    // Declaring a point a second time stops the program, so the duplicate message proves that
    // NewDriver had already declared it.
    EXPECT_EQ(StopMessage([&] { tools.Register->ExtensionPoint(point); }),
              std::string("duplicate extension point ") + point);
  }
  for (const char* fn : {"->", "sum", "*", "/", "+", "-"}) {
    EXPECT_NE(tools.Recall->Find("function-defn", fn).As<driverbottom::Function>(), nullptr) << fn;
  }
}

TEST_F(Impl, TrueAndFalseAreNumbersInTheTopScope) {
  for (auto [name, want] : {std::pair{"true", 1.0}, std::pair{"false", 0.0}}) {
    auto* number = dynamic_cast<driverbottom::Number*>(tools.Repository->TopScope()->FindDefinition(name));
    ASSERT_NE(number, nullptr) << name;
    EXPECT_EQ(number->F64(), want) << name;
    ASSERT_NE(number->Loc(), nullptr) << name;
    // Built-in names have a printable placeholder location rather than a null one.
    EXPECT_EQ(number->Loc()->String(), "<no loc>") << name;
  }
}

TEST_F(Impl, DoStuffWithNothingToReadOrResolveSucceeds) { EXPECT_FALSE(driver->DoStuff()); }

TEST_F(Impl, DoStuffAnswersResolvingErrors) {
  // No reporter is passed, so the summary must come from the answer alone.
  auto* failing = driverbottom::New<form>(driverbottom::ERROR_OCCURRED, nullptr);
  tools.Repository->TopLevel(failing);
  EXPECT_EQ(driver->DoStuff().Text(), "errors during resolving");
  EXPECT_EQ(failing->resolved, 1);
}

TEST_F(Impl, DoStuffCountsErrorsReportedWhileResolving) {
  // The reverse case: the answer is acceptable, and only the report made during resolution turns
  // the result into an error.
  tools.Repository->TopLevel(driverbottom::New<form>(driverbottom::MAY_BE_BOUND, tools.Reporter));
  EXPECT_EQ(driver->DoStuff().Text(), "errors during resolving");
}

TEST_F(Impl, DoStuffDoesNotResolveAfterParseErrors) {
  auto* later = driverbottom::New<form>(driverbottom::MAY_BE_BOUND, nullptr);
  tools.Repository->TopLevel(later);
  // Reported before DoStuff starts, yet it counts as a parsing error and keeps the form from being
  // resolved.
  tools.Reporter->Report(0, "an error while reading");
  EXPECT_EQ(driver->DoStuff().Text(), "errors during parsing");
  EXPECT_EQ(later->resolved, 0);
}

TEST_F(Impl, UserErrorsAreWrittenUnchanged) {
  driver->UserError("x");
  driver->UserError("y");
  // No newline or separator is added: "x" then "y" gives "xy".
  EXPECT_EQ(userErrors.text, "xy");
}

TEST_F(Impl, EnvironmentFilesApplyUntilOneCannotBeRead) {
  Write("a/x.envs", "MV_IMPL_A=1\n");
  Write("b/x.envs/inside", "");  // a directory where the file is expected
  Write("c/x.envs", "MV_IMPL_C=1\n");
  std::string logged;
  // The lambda refers to a local string, so the previous output must be put back before the test
  // returns.
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged += line; });
  bool found = driver->FindAndReadEnvs({root + "/a", root + "/b", root + "/c"}, "x.envs");
  utils::SetLogOutput(previous);
  EXPECT_FALSE(found);
  EXPECT_STREQ(std::getenv("MV_IMPL_A"), "1");  // applied before the failure, and kept
  // The directory in b ends the search, so c is not applied.
  EXPECT_EQ(std::getenv("MV_IMPL_C"), nullptr);
  EXPECT_NE(logged.find("Failed to read " + root + "/b/x.envs: "), std::string::npos) << logged;
}

TEST_F(Impl, EnvironmentFilesFoundAnywhereCount) {
  Write("a/none.txt", "");
  Write("b/y.envs", "# only a comment\n");
  // A directory without the file is passed over, and a file that sets nothing still counts as
  // found. Only a name missing from both directories gives false.
  EXPECT_TRUE(driver->FindAndReadEnvs({root + "/a", root + "/b"}, "y.envs"));
  EXPECT_FALSE(driver->FindAndReadEnvs({root + "/a", root + "/b"}, "z.envs"));
}

TEST_F(Impl, ConfigAdjustsTheDriverBeforeTheCommandLineIsApplied) {
  auto* handler = driverbottom::New<recordingHandler>();
  auto config = [&](driverbottom::Driver& d) {
    // The handler registered here is the one that later receives the arguments, which shows that
    // config runs first.
    d.ObtainCoreTools().Register->Register("main-args", "main", handler);
    return driverbottom::Error();
  };
  std::filesystem::create_directories(root + "/scripts");
  EXPECT_EQ(impl::RunMorvelWithConfig(config, {"a", "-d", root + "/scripts", "--destroy"}), 0);
  // "-d" and its directory are consumed by the driver; "a" and "--destroy" reach the handler in
  // their original order.
  EXPECT_EQ(handler->got, (std::vector<std::string>{"a", "--destroy"}));
}

TEST_F(Impl, ConfigErrorStopsTheProgram) {
  auto config = [](driverbottom::Driver&) { return driverbottom::Error::New("config refused"); };
  // EXPECT_EXIT runs the call in a child process and matches its standard error. The anchors
  // require the message to be the whole output.
  EXPECT_EXIT(impl::RunMorvelWithConfig(config, {"-d", root}), testing::ExitedWithCode(2), "^config refused\n$");
}

TEST(NextArg, AnswersTheFollowingArgumentOrTheError) {
  std::vector<std::string> args{"-d", "dir", "-e"};
  auto [value, err] = impl::nextArg(args, 0, "there is no argument dir");
  EXPECT_EQ(value, "dir");
  EXPECT_FALSE(err);
  // Index 2 is the last of three arguments, so nothing follows it and the caller's message comes
  // back as the error.
  EXPECT_EQ(impl::nextArg(args, 2, "there is no argument env").err.Text(), "there is no argument env");
}

}  // namespace
