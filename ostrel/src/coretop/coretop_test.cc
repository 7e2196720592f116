/*
 * Checks registration through the journal that a fake World keeps and the values left in its
 * registry. The runner and its log channel write to the same journal, so log lines and registry
 * calls can be compared in order. Each test builds its own World, but the runner pointer behind
 * ProvideTestRunner is shared by the whole process, so the test that sets it also clears it.
 */
#include "ostrel/coretop/coretop.h"

#include <gtest/gtest.h>

#include "morvel/testhelpers/stopcatcher.h"
#include "vars/fakes.h"

namespace {

using driverbottom::New;
using fakes::Journal;

class Channel : public driverbottom::ErrorHandler {
 public:
  explicit Channel(Journal* j) : j(j) {}
  Journal* j;
  void Close() override {}
  void Fail() override {}
  // Claims that all bytes were written, without an error, although they are dropped; only WriteMsg
  // leaves a row in the journal.
  std::pair<size_t, driverbottom::Error> Write(std::string_view bytes) override { return {bytes.size(), {}}; }
  void WriteMsg(const std::string& text) override { j->push_back("log: " + text); }
  void Writef(std::string_view, const utils::Args& = {}) override {}
};

class Runner : public driverbottom::TestRunner {
 public:
  explicit Runner(Journal* j) : j(j) {}
  Journal* j;
  // Journals the requested name, so asking for a different channel would show. Every request gets
  // a new channel, but all of them append to the one journal.
  driverbottom::ErrorHandler* ErrorHandlerFor(const std::string& name) override {
    j->push_back("ErrorHandlerFor " + name);
    return New<Channel>(j);
  }
};

// Keeps the registrations and cuts their nine-character prefix: "Register target show" becomes
// "target show". The search is held to position 0, so the word further along a line does not
// count, and the ExtensionPoint rows fall out.
Journal Registered(const Journal& journal) {
  Journal rows;
  for (const auto& line : journal)
    if (line.rfind("Register ", 0) == 0) rows.push_back(line.substr(9));
  return rows;
}

// The rows of the registration table, in order.
Journal ExpectedRows() {
  // The groups add up to 3 + 6 + 2 + 7 + 3 = 21 rows. The whole list is compared, so a new,
  // missing or moved registration fails the test until this table follows.
  Journal rows{"main-args main", "attacher top-level", "top-level target"};
  for (auto v : {"ensure", "find", "coin", "env", "env.secret", "show"}) rows.push_back(std::string("target ") + v);
  rows.push_back("target files.dir");
  rows.push_back("target files.copy");
  for (auto v : {"target policy", "target attachPolicy", "policy-statements allow", "policy-inner action",
                 "policy-inner condition", "policy-inner principal", "prop-interpreter PolicyStatements"})
    rows.push_back(v);
  rows.push_back("function-defn hours");
  rows.push_back("function-defn join");
  rows.push_back("function-defn sensitive");
  return rows;
}

TEST(RegisterWithDriver, WithoutRunnerDeclaresThePointsAndRegistersTheTableInOrder) {
  fakes::World w;
  fakes::Driver driver(&w);
  // An error that tests false means success.
  EXPECT_FALSE(coretop::RegisterWithDriver(&driver));
  Journal journal = w.Take();
  // The range below takes the first four rows, so a shorter journal has to end the test here.
  ASSERT_GE(journal.size(), 4u);
  // With no runner set there is no log row, so the points open the journal.
  EXPECT_EQ(Journal(journal.begin(), journal.begin() + 4),
            (Journal{"ExtensionPoint target", "ExtensionPoint policy-statements", "ExtensionPoint policy-inner",
                     "ExtensionPoint blank"}));
  EXPECT_EQ(Registered(journal), ExpectedRows());
  // These casts check that a value offers the interface its extension point works with; the table
  // below checks the concrete type.
  EXPECT_NE(w.registry->points["main-args"]["main"].As<driverbottom::MainHandler>(), nullptr);
  EXPECT_NE(w.registry->points["attacher"]["top-level"].As<driverbottom::AttacherCreator>(), nullptr);
  EXPECT_NE(w.registry->points["top-level"]["target"].As<driverbottom::VerbCommand>(), nullptr);
  EXPECT_TRUE(w.registry->points["blank"].empty());

  // Each row holds the object its table names (the three resource verbs share one handler
  // template, so their type names only name the action).
  std::vector<std::pair<std::string, std::string>> objects{
      {"main-args main", "runmain.mainHandler"},
      {"attacher top-level", "vars.TLACreator"},
      {"top-level target", "target.CoreTargetHandler"},
      {"target ensure", "basic.EnsureAction"},
      {"target find", "basic.FindAction"},
      {"target coin", "basic.MemoryCoinAction"},
      {"target env", "basic.envCommandHandler"},
      {"target env.secret", "basic.envCommandHandler"},
      {"target show", "basic.showCommandHandler"},
      {"target files.dir", "files.dirCommandHandler"},
      {"target files.copy", "files.copyCommandHandler"},
      {"target policy", "policy.policyCommandHandler"},
      {"target attachPolicy", "policy.AttachPolicyCommandHandler"},
      {"policy-statements allow", "policy.policyAllowCommandHandler"},
      {"policy-inner action", "policy.policyActionCommandHandler"},
      {"policy-inner condition", "policy.policyConditionCommandHandler"},
      {"policy-inner principal", "policy.policyPrincipalCommandHandler"},
      {"function-defn hours", "coretime.HoursFunc"},
      {"function-defn join", "text.JoinFunc"},
      {"function-defn sensitive", "text.SensitiveFunc"}};
  for (const auto& [row, type] : objects) {
    // Splits at the first space: "target env.secret" gives the point "target" and the name
    // "env.secret".
    size_t space = row.find(' ');
    driverbottom::Value value = w.registry->points[row.substr(0, space)][row.substr(space + 1)];
    std::string shown = utils::Sprintf("%T", {value});
    // A part of the type name is enough, since for the resource verbs the action's name sits
    // inside the name of the handler template.
    EXPECT_NE(shown.find(type), std::string::npos) << row << ": " << shown;
  }
  EXPECT_NE(w.registry->points["prop-interpreter"]["PolicyStatements"].As<driverbottom::CreateInterpreter>(), nullptr);

  auto* tools = w.core->RetrieveOther("ostrel").As<corebottom::Tools>();
  ASSERT_NE(tools, nullptr);
  // The Tools made on demand belong to this World's core, and their new options start with both
  // flags off.
  EXPECT_EQ(tools->Core, w.core);
  EXPECT_FALSE(tools->Options->TearDown);
  EXPECT_FALSE(tools->Options->Destroy);
}

TEST(RegisterWithDriver, TellsTheRunnersLogChannelFirst) {
  fakes::World w;
  fakes::Driver driver(&w);
  coretop::ProvideTestRunner(New<Runner>(&w.journal));
  coretop::RegisterWithDriver(&driver);
  // Cleared right after registration: the pointer would otherwise outlive this World, and later
  // registrations would write to a journal that is gone.
  coretop::ProvideTestRunner(nullptr);
  Journal journal = w.Take();
  ASSERT_GE(journal.size(), 3u);
  // The channel is requested and written to before the first extension point is declared.
  EXPECT_EQ(journal[0], "ErrorHandlerFor log");
  EXPECT_EQ(journal[1], "log: Installing things from ostrel\n");
  EXPECT_EQ(journal[2], "ExtensionPoint target");
}

TEST(RegisterWithDriver, ReusesToolsAnotherModuleStored) {
  fakes::World w;
  auto* options = New<corebottom::Options>();
  // Stored before registration, as a module loaded earlier would do.
  auto* theirs = corebottom::NewTools(*w.core, options);
  fakes::Driver driver(&w);
  coretop::RegisterWithDriver(&driver);
  EXPECT_EQ(w.core->RetrieveOther("ostrel").As<corebottom::Tools>(), theirs);
  // The main handler's flags land in that module's options.
  w.registry->points["main-args"]["main"].As<driverbottom::MainHandler>()->RunWithArgs(driver, {"--destroy"});
  // The options are shared by pointer, so a flag parsed by the main handler shows in the object
  // made above.
  EXPECT_TRUE(options->Destroy);

  testhelpers::StopCatcher catcher;
  try {
    // Registration passed because it looks for stored Tools first; calling NewTools directly on
    // the filled slot stops.
    corebottom::NewTools(*w.core, options);
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& stop) {
    EXPECT_EQ(stop.message, "NewTools called with ostrel already bound");
  }
}

TEST(RegisterWithDriver, StopsOnSomethingElseUnderOstrel) {
  fakes::World w;
  // A string is present, so no new Tools are made, yet it fails the cast to Tools; registration
  // then stops and leaves the foreign value in place.
  w.core->StoreOther("ostrel", "not tools");
  fakes::Driver driver(&w);
  testhelpers::StopCatcher catcher;
  EXPECT_THROW(coretop::RegisterWithDriver(&driver), utils::Stopped);
}

}  // namespace
