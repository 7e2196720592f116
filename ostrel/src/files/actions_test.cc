// The verbs "files.dir" and "files.copy" through their handlers, over fake services.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include "files/dirmodel.h"
#include "files/files.h"
#include "files/testfakes.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/files.h"

namespace files {
namespace {

using driverbottom::Value;

// Drives both file verbs the way a run does: a handler turns a line into an attached action, the
// action is resolved, and then its mode methods are called in order. The fixture supplies a real
// directory tree, while the parser, reporter and storage come from the fake services, whose
// records the tests compare. Tests of files.dir call the mode methods directly. Tests of
// files.copy go through ResolvedCopy and RunMode, because a copy keeps its model in storage under
// the current mode and an update reads back what mode 2 bound.
class FileVerbs : public ::testing::Test {
 protected:
  FileVerbs() {
    // The name must be a modifiable string, since mkdtemp replaces the six X characters in place.
    std::string pattern = ::testing::TempDir() + "verbsXXXXXX";
    root = utils::CleanPath(mkdtemp(pattern.data()));
    ::mkdir((root + "/site").c_str(), 0755);
    std::ofstream(root + "/site/index") << "hello";
  }

  // Handles the line and answers what the handler attached (null when nothing).
  template <class C>
  C* Handle(driverbottom::VerbCommand* handler, const std::string& verb, const std::vector<Value>& args) {
    fakes::RecordingParent parent;
    // The null scope is enough because both handlers do nothing with it but pass it to
    // ParseMultiple.
    handler->Handle(&parent, nullptr, services.Line(verb, args));
    if (parent.attached.empty()) return nullptr;
    // The cast checks which interface the attached action offers; an action of another type fails
    // the test here and comes back as null.
    auto* action = dynamic_cast<C*>(parent.attached[0]);
    EXPECT_NE(action, nullptr);
    return action;
  }

  std::string root;
  fakes::Services services;
  std::vector<std::string> log;
};

// With the verb as the only token the handler reports before it parses anything. The leading 2 is
// the offset of the verb token.
TEST_F(FileVerbs, DirNeedsAnArgument) {
  EXPECT_EQ(Handle<corebottom::Action>(NewDirCommandHandler(&services.tools), "files.dir", {}), nullptr);
  EXPECT_EQ(services.reporter.reports, std::vector<std::string>{"2: files.dir: expr..."});
}

TEST_F(FileVerbs, DirResolvesAndPresentsAFreshModelInModesOneAndTwo) {
  auto* dir = Handle<corebottom::ModelBuilder>(NewDirCommandHandler(&services.tools), "files.dir", {root, "site"});
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->ShortDescription(), "Dir[2]");
  EXPECT_EQ(dir->Resolve(services.resolver), driverbottom::MUST_BE_BOUND);
  // A directory line has nothing to update or tear down, so it must not offer the interface for
  // modes 3 and 4.
  EXPECT_EQ(dynamic_cast<corebottom::RealityShifter*>(dir), nullptr);

  fakes::RecordingPresenter presenter;
  dir->DetermineInitialState(&presenter);
  dir->DetermineDesiredState(&presenter);
  ASSERT_EQ(presenter.presented.size(), 2u);
  auto* first = presenter.presented[0].As<DirModel>();
  auto* second = presenter.presented[1].As<DirModel>();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  // Each mode evaluates the arguments again and builds its own model, so nothing found in mode 1
  // is carried into mode 2.
  EXPECT_NE(first, second);
  // The test never calls ObtainPourer itself: the path is there because the action works out the
  // pourer before it presents the model.
  EXPECT_EQ(second->Pourer()->Path, root + "/site");

  fakes::RecordingWriter writer;
  dir->DumpTo(writer);
  EXPECT_EQ(writer.lines, (std::vector<std::string>{"DirAction", "{", "Const[" + root + "]\n", "Const[site]\n", "}"}));
}

TEST_F(FileVerbs, DirPresentsNothingOnceErrorsWereReported) {
  // The handler accepts a relative base, since it checks only that there is an argument; the path
  // itself is first looked at in the modes.
  auto* dir = Handle<corebottom::ModelBuilder>(NewDirCommandHandler(&services.tools), "files.dir", {"relative"});
  services.reporter.Report(0, "earlier");
  fakes::RecordingPresenter presenter;
  dir->DetermineInitialState(&presenter);  // would stop on the relative base otherwise
  EXPECT_TRUE(presenter.presented.empty());
}

// No argument is caught by the token count before parsing, while one and three arguments are
// parsed first and then counted. All three ways end in the same usage report at the verb.
TEST_F(FileVerbs, CopyNeedsExactlyTwoArguments) {
  auto* handler = NewCopyCommandHandler(&services.tools);
  EXPECT_EQ(Handle<corebottom::Action>(handler, "files.copy", {}), nullptr);
  EXPECT_EQ(Handle<corebottom::Action>(handler, "files.copy", {1.0}), nullptr);
  EXPECT_EQ(Handle<corebottom::Action>(handler, "files.copy", {1.0, 2.0, 3.0}), nullptr);
  EXPECT_EQ(services.reporter.reports, std::vector<std::string>(3, "2: files.copy: <from> <to>"));
}

// A copy line over the two expressions, resolved; its identity is services.storage.ids[0].
corebottom::RealityShifter* ResolvedCopy(fakes::Services& services, driverbottom::Expr* from, driverbottom::Expr* to) {
  fakes::RecordingParent parent;
  NewCopyCommandHandler(&services.tools)->Handle(&parent, nullptr, services.LineOf("files.copy", {from, to}));
  auto* copy = dynamic_cast<corebottom::RealityShifter*>(parent.attached.at(0));
  // A copy produces no value, so unlike files.dir it does not ask to be assigned to a variable.
  EXPECT_EQ(copy->Resolve(services.resolver), driverbottom::NO_VALUE);
  // Resolving asks storage for exactly one identity, which is why the tests can look the copy up
  // as ids[0].
  EXPECT_EQ(services.storage.ids.size(), 1u);
  return copy;
}

// Runs one mode of the copy. The storage mode is set before the call because evaluation and
// binding both depend on it.
void RunMode(fakes::Services& services, corebottom::RealityShifter* copy, int mode) {
  fakes::RecordingPresenter presenter;
  services.storage.mode = mode;
  if (mode == 1) copy->DetermineInitialState(&presenter);
  if (mode == 2) copy->DetermineDesiredState(&presenter);
  if (mode == 3) copy->UpdateReality();
  if (mode == 4) copy->TearDown();
  if (mode == 1 || mode == 2) {
    // One value is presented even when no model could be made, since a failed copy presents null.
    EXPECT_EQ(presenter.presented.size(), 1u);
  }
}

TEST_F(FileVerbs, CopyPoursTheDesiredModelOnEveryUpdateAndNothingOnTeardown) {
  auto* holder = driverbottom::New<fakes::RecordingHolder>(&log);
  // The source differs by mode: the root in mode 1 and its site directory in mode 2. The file
  // logged as index, without site in front, shows that the update pours the model bound in mode 2.
  auto* from = driverbottom::New<fakes::PerModeExpr>(
      std::map<int, Value>{{1, NewDirModel(nullptr, {root})}, {2, NewDirModel(nullptr, {root + "/site"})}},
      services.At(13));
  auto* copy = ResolvedCopy(services, from, driverbottom::New<fakes::ConstExpr>(holder, services.At(15), "dest"));
  EXPECT_EQ(copy->ShortDescription(), "Copy[2]");
  fakes::RecordingWriter writer;
  copy->DumpTo(writer);
  EXPECT_EQ(writer.lines, (std::vector<std::string>{"CopyAction", "{", "Const[per-mode]\n", "Const[dest]\n", "}"}));
  RunMode(services, copy, 1);
  auto* model = services.storage.GetCoin(services.storage.ids[0], 1).As<driverbottom::Describable>();
  ASSERT_NE(model, nullptr);
  EXPECT_EQ(model->ShortDescription(), "CopyModel[]");
  RunMode(services, copy, 2);
  RunMode(services, copy, 3);
  // A second update pours again, because the copy keeps no record of what it has already poured.
  RunMode(services, copy, 3);
  EXPECT_EQ(log, (std::vector<std::string>{"pour index = hello", "pour index = hello"}));
  // The destination is asked for once per update, so two updates give 2, and modes 1 and 2 add
  // nothing.
  EXPECT_EQ(holder->obtained, 2);
  EXPECT_FALSE(copy->ShouldDestroy());
  RunMode(services, copy, 4);
  EXPECT_EQ(log.size(), 2u);
  EXPECT_TRUE(services.reporter.reports.empty());
}

TEST_F(FileVerbs, CopyFromWhatIsNotAFileSourceIsReportedAndBindsNothing) {
  std::vector<std::string> logged;
  // The new output writes into a local vector, so the previous one has to be put back before the
  // test ends.
  auto previous = utils::SetLogOutput([&](std::string_view line) { logged.emplace_back(line); });
  auto* copy = ResolvedCopy(services, driverbottom::New<fakes::ConstExpr>(3.0, services.At(13), "3"),
                            driverbottom::New<fakes::ConstExpr>(Value(), services.At(15), "none"));
  RunMode(services, copy, 1);
  utils::SetLogOutput(previous);
  // The source is checked before the destination is evaluated, so the only report is the one at
  // offset 13.
  EXPECT_EQ(services.reporter.reports, std::vector<std::string>{"13: was not a file source"});
  ASSERT_EQ(logged.size(), 1u);
  EXPECT_NE(logged[0].find("copyFrom was number\n"), std::string::npos);
  // The identity is bound all the same, to a null model: storage has an entry for mode 1, and its
  // value reads as absent.
  EXPECT_TRUE(services.storage.HasCoin(services.storage.ids[0], 1));
  EXPECT_TRUE(services.storage.GetCoin(services.storage.ids[0], 1).IsAbsent());
}

// A source of the wrong type is reported and the run goes on, but a destination that has a value
// of the wrong type stops the program. The catcher lets the test see that stop as an exception.
TEST_F(FileVerbs, CopyIntoWhatIsNotADestHolderStops) {
  auto* copy =
      ResolvedCopy(services, driverbottom::New<fakes::ConstExpr>(NewDirModel(nullptr, {root}), services.At(13), "d"),
                   driverbottom::New<fakes::ConstExpr>(4.0, services.At(15), "4"));
  testhelpers::StopCatcher catcher;
  try {
    RunMode(services, copy, 1);
    FAIL() << "did not stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.message, "dest was number not a DestHolder");
  }
}

// A destination that finds every file poured into it changed while it read it.
class changingHolder : public corebottom::DestHolder, public corebottom::FileDest {
 public:
  // The holder is its own destination, so a single object plays both parts.
  corebottom::FileDest* ObtainDest() override { return this; }
  void PourInto(const std::string&, corebottom::Reader* reader) override {
    // Telling the reader is what raises the count of changed files, which the copy compares before
    // and after its pour.
    if (auto* trouble = dynamic_cast<corebottom::SourceTrouble*>(reader)) trouble->ChangedWhileRead();
  }
  corebottom::RelativeResult Relative(const std::string&) override { return {}; }
};

// The copy goes through, then fails at its line, in words of their own for such files.
TEST_F(FileVerbs, CopyWithFilesThatChangedWhileTheyWereReadIsReportedIncomplete) {
  // The site directory holds the single file index, which gives the count of 1 in the expected
  // report.
  auto* copy = ResolvedCopy(
      services, driverbottom::New<fakes::ConstExpr>(NewDirModel(nullptr, {root + "/site"}), services.At(13), "d"),
      driverbottom::New<fakes::ConstExpr>(driverbottom::New<changingHolder>(), services.At(15), "dest"));
  auto previous = utils::SetLogOutput([](std::string_view) {});
  // Mode 2 has to come first: an update stops when no model is bound for the desired state.
  RunMode(services, copy, 2);
  RunMode(services, copy, 3);
  utils::SetLogOutput(previous);
  ASSERT_EQ(services.reporter.reports.size(), 1u);
  const std::string want = ": files.copy: 1 files of the source changed while they were read; the copy is incomplete";
  const std::string& got = services.reporter.reports[0];
  // Only the end of the report is compared, leaving the location in front of it open. The size
  // test comes first so that the subtraction cannot wrap around on a shorter text.
  EXPECT_TRUE(got.size() > want.size() && got.compare(got.size() - want.size(), want.size(), want) == 0) << got;
}

TEST_F(FileVerbs, CopyWithoutDestinationIsReportedInTheDesiredStateOnly) {
  // An empty map gives the destination no value in either mode, so the difference between the two
  // modes comes from the copy itself.
  auto* to = driverbottom::New<fakes::PerModeExpr>(std::map<int, Value>{}, services.At(15));
  auto* copy = ResolvedCopy(
      services, driverbottom::New<fakes::ConstExpr>(NewDirModel(nullptr, {root}), services.At(13), "d"), to);
  RunMode(services, copy, 1);
  EXPECT_TRUE(services.reporter.reports.empty());
  RunMode(services, copy, 2);
  EXPECT_EQ(services.reporter.reports, std::vector<std::string>{"15: files.copy: the destination has no value"});
}

}  // namespace
}  // namespace files
