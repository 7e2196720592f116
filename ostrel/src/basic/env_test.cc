/*
 * Drives env lines through the real handlers, action and model, with World and Collect standing in
 * for the surrounding program. The process environment and the set of secrets are shared by the
 * whole test binary, so the tests set and unset their variable themselves, and the secrecy test
 * clears the set at both ends. Values are checked through the models that the action hands to a
 * RecordingPresenter.
 */
#include "basic/env.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>

#include "basic/basic.h"
#include "basic/testfakes.h"
#include "morvel/utils/dump.h"
#include "morvel/utils/files.h"
#include "morvel/utils/secrets.h"

namespace basictest {
namespace {

using driverbottom::New;

class EnvTest : public ::testing::Test {
 protected:
  // Puts the verb token at offset 2 in front of the arguments and expects the handler to attach
  // exactly one item. The result is null if that item is not an EnvAction.
  basic::EnvAction* Line(driverbottom::Tokens args) {
    args.insert(args.begin(), New<Ident>(At(2), "env"));
    size_t before = attached.items.size();
    basic::NewEnvCommandHandler(w.tools)->Handle(&attached, nullptr, args);
    EXPECT_EQ(attached.items.size(), before + 1);
    return dynamic_cast<basic::EnvAction*>(attached.items.back());
  }

  World w;
  Collect attached;
};

TEST_F(EnvTest, LineShape) {
  basic::NewEnvCommandHandler(w.tools)->Handle(&attached, nullptr, {New<Ident>(At(2), "env")});
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"env: expr"});
  EXPECT_EQ(w.reporter.reports[0].offset, 2);
  EXPECT_TRUE(attached.items.empty());
  auto* a = Line({New<Str>(At(6), "HOME")});
  EXPECT_EQ(a->Resolve(w.resolver), driverbottom::MUST_BE_BOUND);
  EXPECT_EQ(dynamic_cast<corebottom::RealityShifter*>(a), nullptr);
  EXPECT_EQ(a->ShortDescription(), "Env[HOME]");
}

TEST_F(EnvTest, ModelReadsTheEnvironmentAtEachReadAndReportsOnce) {
  auto* a = Line({New<Str>(At(6), "MORVEL_VERBS_TEST_VAR")});
  RecordingPresenter p;
  unsetenv("MORVEL_VERBS_TEST_VAR");
  a->DetermineInitialState(&p);  // nothing is read yet
  EXPECT_TRUE(w.reporter.reports.empty());
  a->DetermineDesiredState(&p);
  ASSERT_EQ(p.values.size(), 2u);
  auto* first = p.values[0].As<basic::EnvModel>();
  auto* second = p.values[1].As<basic::EnvModel>();
  ASSERT_NE(first, nullptr);
  ASSERT_NE(second, nullptr);
  EXPECT_NE(first, second);  // a fresh model per mode

  setenv("MORVEL_VERBS_TEST_VAR", "one", 1);
  EXPECT_EQ(first->String(), "one");
  setenv("MORVEL_VERBS_TEST_VAR", "", 1);  // empty counts as not set
  EXPECT_EQ(first->String(), "");
  unsetenv("MORVEL_VERBS_TEST_VAR");
  // This is the second miss by the same model: the answer is still empty, but the message list
  // checked next keeps its single entry.
  EXPECT_EQ(first->String(), "");
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"the env var MORVEL_VERBS_TEST_VAR is not set"});
  // The report points at offset 6, where the variable's name stands, not at the verb's offset 2.
  EXPECT_EQ(w.reporter.reports[0].loc->String(), "t.mrvl:1.6");
  // Each model keeps its own failed flag, so the second one reports its own miss and the total
  // rises to two.
  EXPECT_EQ(second->String(), "");
  EXPECT_EQ(w.reporter.reports.size(), 2u);
  // A model that has already reported a miss must still see a value set afterwards.
  setenv("MORVEL_VERBS_TEST_VAR", "back", 1);
  EXPECT_EQ(first->String(), "back");
  unsetenv("MORVEL_VERBS_TEST_VAR");
}

TEST_F(EnvTest, OnlyEnvSecretMakesItsValuesSecret) {
  // Secrets left by another test would make the AnySecrets check below depend on test order.
  utils::ForgetSecretsForTests();
  setenv("MORVEL_VERBS_TEST_VAR", "plain-value", 1);
  auto* plain = Line({New<Str>(At(6), "MORVEL_VERBS_TEST_VAR")});
  RecordingPresenter p;
  plain->DetermineInitialState(&p);
  ASSERT_EQ(p.values.size(), 1u);
  EXPECT_EQ(p.values[0].As<basic::EnvModel>()->String(), "plain-value");
  EXPECT_FALSE(utils::AnySecrets());  // env shows what it read

  basic::NewSecretEnvCommandHandler(w.tools)->Handle(&attached, nullptr, {New<Ident>(At(2), "env.secret")});
  EXPECT_EQ(w.reporter.Messages(), std::vector<std::string>{"env.secret: expr"});
  basic::NewSecretEnvCommandHandler(w.tools)->Handle(&attached, nullptr,
                                                     {New<Ident>(At(2), "env.secret"), New<Str>(At(13), "MORVEL_VERBS_TEST_VAR")});
  auto* secret = dynamic_cast<basic::EnvAction*>(attached.items.back());
  ASSERT_NE(secret, nullptr);
  EXPECT_EQ(secret->ShortDescription(), "Env.secret[MORVEL_VERBS_TEST_VAR]");
  // Secret as soon as the mode starts, before anything reads the model.
  secret->DetermineInitialState(&p);
  EXPECT_EQ(utils::MaskSecrets("/srv/plain-value/x"), "/srv/(secret)/x");
  // Each value read later is a secret too.
  setenv("MORVEL_VERBS_TEST_VAR", "second-value", 1);
  // Setting the variable does not hide its new text; only the model's read on the next line does.
  EXPECT_EQ(utils::MaskSecrets("second-value"), "second-value");
  EXPECT_EQ(p.values.back().As<basic::EnvModel>()->String(), "second-value");
  EXPECT_EQ(utils::MaskSecrets("second-value"), "(secret)");
  unsetenv("MORVEL_VERBS_TEST_VAR");
  utils::ForgetSecretsForTests();
}

TEST_F(EnvTest, DumpsShowTheNameWithTheWorkingDirectoryHidden) {
  char cwd[4096];
  ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
  // The working directory occurs twice, so the dump has to replace more than its first occurrence.
  std::string name = std::string(cwd) + "/x:" + cwd;
  auto* model = basic::NewEnvModel(At(6), &w.reporter, New<utils::StringerString>(name));
  utils::StringWriter out;
  model->DumpTo(*utils::NewIndentWriter(out));
  EXPECT_EQ(out.text, "EnvModel {\n\t_where_: t.mrvl:1.6\n\tfrom: <HOME>/x:<HOME>\n}\n");
  EXPECT_EQ(model->ShortDescription(), "EnvModel[" + name + "]");
  EXPECT_EQ(utils::HideWorkingDirectory("plain"), "plain");

  auto* a = Line({New<Str>(At(6), "PATH")});
  utils::StringWriter actionOut;
  a->DumpTo(*utils::NewIndentWriter(actionOut));
  EXPECT_EQ(actionOut.text, "EnvAction {\n\t_where_: t.mrvl:1.2\n\tvarname: PATH\n}\n");
}

}  // namespace
}  // namespace basictest
