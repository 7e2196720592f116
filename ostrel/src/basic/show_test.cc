/*
 * Drives show lines from tokens to logged text: Line passes the tokens to a show verb handler,
 * which attaches a ShowAction to the collector, and the tests then call the action's methods for
 * each mode directly. The fixture puts its logger in the recall table under the name the action
 * looks up on each use, so a test changes what an existing action finds by replacing that entry.
 * Stops are caught as exceptions, and log lines are captured by swapping the log output.
 */
#include "basic/show.h"

#include <gtest/gtest.h>

#include "basic/basic.h"
#include "basic/testfakes.h"
#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/testhelpers/testhelpers.h"
#include "morvel/utils/dump.h"
#include "morvel/utils/secrets.h"

namespace basictest {
namespace {

using driverbottom::New;

class PieceLogger : public testhelpers::TestStepLogger {
 public:
  // Each call adds one piece, so expecting a single piece also checks that the whole line, newline
  // included, went out in one call.
  void Log(std::string_view format, const utils::Args& args) override {
    pieces.push_back(utils::Sprintf(format, args));
  }
  std::vector<std::string> pieces;
};

class ShowTest : public ::testing::Test {
 protected:
  // The constructor body runs after all members are built, so logger is already set although it is
  // declared last.
  ShowTest() { w.recall.drivers["testhelpers.TestStepLogger"] = logger; }

  // args holds what follows the verb; the verb itself goes in front at offset 2, which is the
  // place that location reports name as t.mrvl:1.2. The count is compared with the one before, so
  // a test can attach several lines.
  basic::ShowAction* Line(driverbottom::Tokens args) {
    args.insert(args.begin(), New<Ident>(At(2), "show"));
    size_t before = attached.items.size();
    basic::NewShowCommandHandler(w.tools)->Handle(&attached, nullptr, args);
    EXPECT_EQ(attached.items.size(), before + 1);
    return dynamic_cast<basic::ShowAction*>(attached.items.back());
  }

  World w;
  Collect attached;
  PieceLogger* logger = New<PieceLogger>();
};

TEST_F(ShowTest, NeedsAnExpression) {
  basic::NewShowCommandHandler(w.tools)->Handle(&attached, nullptr, {New<Ident>(At(2), "show")});
  // One token is below the handler's minimum of two, so the usage text is reported at the verb's
  // own offset.
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"show: expr..."});
  EXPECT_EQ(w.reporter.reports[0].offset, 2);
  // The parser refuses the line (it has reported): nothing is attached.
  basic::NewShowCommandHandler(w.tools)->Handle(&attached, nullptr, {New<Ident>(At(2), "show"), New<Adv>(At(7), "x")});
  // Adv is a token but not an expression, so FakeParser refuses it and the handler returns before
  // it attaches.
  EXPECT_TRUE(attached.items.empty());
}

TEST_F(ShowTest, LogsOneLineSeparatedBySpacesWithItsSecretsMasked) {
  auto* one = Line({New<Str>(At(7), "x")});
  auto* many = Line({New<Str>(At(7), "x"), New<Num>(At(9), 2.5), New<Str>(At(13), "z")});
  EXPECT_EQ(one->Resolve(w.resolver), driverbottom::NO_VALUE);
  one->UpdateReality();
  EXPECT_EQ(logger->pieces, (std::vector<std::string>{"x\n"}));
  logger->pieces.clear();
  many->TearDown();  // the same as updating reality
  EXPECT_EQ(logger->pieces, (std::vector<std::string>{"x 2.5 z\n"}));
  // Nothing happens in modes 1 and 2.
  logger->pieces.clear();
  many->DetermineInitialState(nullptr);
  // Mode 2 does look the logger up, but finds the fixture's one and so neither reports nor writes.
  many->DetermineDesiredState(nullptr);
  EXPECT_TRUE(logger->pieces.empty());
  EXPECT_FALSE(many->ShouldDestroy());

  // A secret is masked wherever it lies, across the pieces too.
  utils::ForgetSecretsForTests();
  // This secret spans two expressions and the space between them. It exists only in the joined
  // line, so masking each expression alone would miss it.
  utils::AddSecret("2.5 z");
  auto* secret = Line({New<Str>(At(7), "pw=hunter2;"), New<Num>(At(9), 2.5), New<Str>(At(13), "z")});
  // Added after the action was made: masking is done when the line is written, so this secret is
  // still hidden.
  utils::AddSecret("hunter2");
  logger->pieces.clear();
  secret->UpdateReality();
  EXPECT_EQ(logger->pieces, (std::vector<std::string>{"pw=(secret); (secret)\n"}));
  utils::ForgetSecretsForTests();
}

TEST_F(ShowTest, Stops) {
  testhelpers::StopCatcher catcher;
  // An absent value has no text form: the storage answers with ok false, and the action stops
  // before it logs a partial line.
  auto* absent = Line({New<Lit>(At(7), driverbottom::Value())});
  try {
    absent->UpdateReality();
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& s) {
    EXPECT_EQ(s.message, "not a stringer");
  }
  // A driver of another type is present but fails the cast to a step logger, which stops the run
  // as a missing one does.
  w.recall.drivers["testhelpers.TestStepLogger"] = New<Str>(At(0), "not a logger");
  auto* fine = Line({New<Str>(At(7), "x")});
  try {
    fine->UpdateReality();
    ADD_FAILURE() << "no stop";
  } catch (const utils::Stopped& s) {
    EXPECT_EQ(s.message, "could not get logger");
  }
}

// Without a step logger the run is told while the desired state is built, before reality is
// touched, and the log says what provides one; mode 3 still stops with the same words.
TEST_F(ShowTest, WithoutALoggerReportsInModeTwoAndNamesTheRemedy) {
  std::vector<std::string> logged;
  // The lambda writes into the local vector, and the former output is kept so that it can be put
  // back at the end.
  utils::LogOutput previous = utils::SetLogOutput([&](std::string_view line) { logged.emplace_back(line); });
  auto* show = Line({New<Str>(At(7), "x")});
  struct Case {
    Value provided;
    std::string log;
  } cases[] = {
      {Value(),
       "show writes to the step logger, and no loaded module provides one: load local.so after ostrel.so "
       "(-m ostrel.so -m local.so), or a module that provides testhelpers.TestStepLogger"},
      {New<Str>(At(0), "not a logger"),
       "the driver provided as testhelpers.TestStepLogger is a basictest.Str, not a step logger"},
  };
  // One action serves both rows, because it looks the logger up again in each call.
  for (const auto& c : cases) {
    w.recall.drivers["testhelpers.TestStepLogger"] = c.provided;
    w.reporter.reports.clear();
    logged.clear();
    show->DetermineDesiredState(nullptr);
    ASSERT_EQ(w.reporter.Messages(), std::vector<std::string>{"could not get logger"});
    EXPECT_EQ(w.reporter.reports[0].loc->String(), "t.mrvl:1.2");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(c.log), std::string::npos) << logged[0];
    // Cleared so that the one line counted below comes from the lookup in UpdateReality and not
    // from mode 2.
    logged.clear();
    EXPECT_EQ(testhelpers::StopMessage([&] { show->UpdateReality(); }), "could not get logger");
    ASSERT_EQ(logged.size(), 1u);
    EXPECT_NE(logged[0].find(c.log), std::string::npos) << logged[0];
  }
  utils::SetLogOutput(previous);
  EXPECT_TRUE(logger->pieces.empty());
}

TEST_F(ShowTest, Descriptions) {
  auto* a = Line({New<Str>(At(7), "x"), New<Num>(At(9), 2)});
  EXPECT_EQ(a->ShortDescription(), "Show[2]");
  utils::StringWriter out;
  a->DumpTo(*utils::NewIndentWriter(out));
  // Expressions are listed by their short descriptions, not by their own dumps, and the number 2
  // is shown without decimals.
  EXPECT_EQ(out.text, "ShowAction {\n\t_where_: t.mrvl:1.2\n\texprs: [\n\t\tLit[x]\n\t\tLit[2]\n\t]\n}\n");
}

}  // namespace
}  // namespace basictest
