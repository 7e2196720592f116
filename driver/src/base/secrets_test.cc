#include "morvel/utils/secrets.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "morvel/testhelpers/stopcatcher.h"
#include "morvel/utils/log.h"

namespace {

class SecretsTest : public ::testing::Test {
 protected:
  SecretsTest() { utils::ForgetSecretsForTests(); }
  ~SecretsTest() override { utils::ForgetSecretsForTests(); }
};

TEST_F(SecretsTest, WithoutSecretsEveryTextIsItself) {
  utils::AddSecret("");  // the empty text is never a secret
  EXPECT_FALSE(utils::AnySecrets());
  for (const char* text : {"", "hunter2", "(secret)", "/srv/site"}) {
    EXPECT_EQ(utils::MaskSecrets(text), text);
    EXPECT_FALSE(utils::ContainsSecret(text));
    EXPECT_FALSE(utils::TellsOfSecret(text));
  }
}

TEST_F(SecretsTest, MasksEveryStretchASecretCovers) {
  for (const char* secret : {"hunter2", "abc", "bcd", "xy", "zz", "/srv/root", "\n\xff"}) utils::AddSecret(secret);
  struct Case {
    std::string text, want;
  } cases[] = {
      {"no secret here", "no secret here"},
      {"hunter2", "(secret)"},
      {"pw=hunter2&again=hunter2.", "pw=(secret)&again=(secret)."},
      {"abcd", "(secret)"},           // overlapping secrets are one stretch
      {"xyzz", "(secret)"},           // and so are adjacent ones
      {"zzz", "(secret)"},            // overlapping matches of one secret
      {"ab cd", "ab cd"},             // parts of secrets are not secrets
      {"/srv/root/policy.json", "(secret)/policy.json"},
      {"/srv", "/srv"},               // masking looks for the secret's text only
      {"a\n\xff" "b", "a(secret)b"},  // any bytes
      {"(secret) and hunter2", "(secret) and (secret)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(utils::MaskSecrets(c.text), c.want) << c.text;
    EXPECT_EQ(utils::ContainsSecret(c.text), c.text != c.want) << c.text;
    // Masking what is masked changes nothing.
    EXPECT_EQ(utils::MaskSecrets(c.want), c.want) << c.text;
  }
}

TEST_F(SecretsTest, ASecretInsideTheMarkIsNotMaskedTwice) {
  utils::AddSecret("e");
  EXPECT_EQ(utils::MaskSecrets("see"), "s(secret)");
  EXPECT_EQ(utils::MaskSecrets(utils::MaskSecrets("see")), "s(secret)");
}

TEST_F(SecretsTest, LevelsAboveASecretPathTellOfIt) {
  utils::AddSecret("/srv/root");
  EXPECT_TRUE(utils::TellsOfSecret("/srv"));
  EXPECT_TRUE(utils::TellsOfSecret("/srv/"));
  EXPECT_TRUE(utils::TellsOfSecret("/srv/root/x"));
  EXPECT_FALSE(utils::TellsOfSecret("/srv/ro"));
  EXPECT_FALSE(utils::TellsOfSecret("/sr"));
  EXPECT_FALSE(utils::TellsOfSecret("root"));
  EXPECT_FALSE(utils::TellsOfSecret(""));
}

TEST_F(SecretsTest, LogLinesAndStopsAreMasked) {
  std::vector<std::string> lines;
  utils::LogOutput previous = utils::SetLogOutput([&](std::string_view line) { lines.emplace_back(line); });
  utils::AddSecret("hunter2");
  utils::Logf("connecting with %s to %s", {"hunter2", "db"});
  utils::Log("a line\nwith hunter2");
  utils::SetLogOutput(previous);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(20), "connecting with (secret) to db\n");
  EXPECT_EQ(lines[1].substr(20), "a line\\#012with (secret)\n");  // masked, then escaped

  utils::Stopped through = testhelpers::CatchStop([] { utils::StopThroughLoggerf("cannot use %s", {"hunter2"}); });
  utils::Stopped stopped = testhelpers::CatchStop([] { utils::Stop("cannot use hunter2"); });
  EXPECT_EQ(through.status, 1);
  EXPECT_EQ(through.message, "cannot use (secret)");
  EXPECT_EQ(stopped.status, 2);
  EXPECT_EQ(stopped.message, "cannot use (secret)");
}

TEST_F(SecretsTest, ADiffShowsEachLineWithASecretAsSecretAndTheLinesItReplaces) {
  const std::string diff =
      "--- /etc/app.conf\n"
      "+++ /etc/app.conf (new)\n"
      "@@ -1,4 +1,4 @@\n"
      " user=app\n"
      "-password=old-pw-1\n"
      "+password=new-pw-2\n"
      " host=db\n"
      "-port=1\n"
      "+port=2\n"
      " token=new-pw-2 again\n"
      "\\ No newline at end of file";
  EXPECT_EQ(utils::MaskDiffSecrets(diff), diff);  // no secrets
  utils::AddSecret("new-pw-2");
  EXPECT_EQ(utils::MaskDiffSecrets(diff),
            "--- /etc/app.conf\n"
            "+++ /etc/app.conf (new)\n"
            "@@ -1,4 +1,4 @@\n"
            " user=app\n"
            "-(secret)\n"  // the old password, which this run does not know as a secret
            "+(secret)\n"
            " host=db\n"
            "-port=1\n"  // a change without a secret is shown as it is
            "+port=2\n"
            " (secret)\n"
            "\\ No newline at end of file");
}

// A file without a final newline: the note after its old last line does not end the change, so
// the old password on that line is hidden too.
TEST_F(SecretsTest, AChangeGoesOnAcrossTheNoteOfAMissingNewline) {
  utils::AddSecret("new-pw-3");
  EXPECT_EQ(utils::MaskDiffSecrets("@@ -1 +1 @@\n"
                                   "-password=old-pw\n"
                                   "\\ No newline at end of file\n"
                                   "+password=new-pw-3\n"
                                   "\\ No newline at end of file\n"),
            "@@ -1 +1 @@\n"
            "-(secret)\n"
            "\\ No newline at end of file\n"
            "+(secret)\n"
            "\\ No newline at end of file\n");
}

// Masking while secrets are added on other threads (the fleet logs from its workers).
TEST_F(SecretsTest, SafeFromManyThreads) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; t++) {
    threads.emplace_back([t] {
      for (int i = 0; i < 200; i++) {
        std::string secret = "s" + std::to_string(t) + "-" + std::to_string(i) + "!";
        utils::AddSecret(secret);
        EXPECT_EQ(utils::MaskSecrets("<" + secret + ">"), "<(secret)>");
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace
