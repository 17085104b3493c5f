#include <gtest/gtest.h>

#include "sim/scenario.h"

namespace {

TEST(ScenarioFile, KeysAndValues) {
  std::vector<std::string> errors;
  Scenario s = ParseScenario(
      "# a comment\r\n"
      "account=ana:uno\n"
      "account=luis:dos:tres\n"
      "address=10.1.2.3\n"
      "connect= 9600/ARQ\n"
      "busy=555-1234, 777\n"
      "noanswer=888\n"
      "noanswer_result=silence\n"
      "login_before_connect=yes\n"
      "password_limit=2\n"
      "reprompt_before_hangup=yes\n"
      "numeric=yes\n"
      "echo=no\n"
      "s12=25\n"
      "trickle_ms=3\n"
      "noise_every_ms=50\n"
      "noise_seed=9\n"
      "dial_ms=100\n"
      "terminal_prompt=\"\\r\\nTerminal? ... \"\n",
      &errors);
  EXPECT_TRUE(errors.empty());
  ASSERT_EQ(s.accounts.size(), 2u);
  EXPECT_EQ(s.accounts[1].user, "luis");
  EXPECT_EQ(s.accounts[1].password, "dos:tres");
  EXPECT_EQ(s.address, "10.1.2.3");
  EXPECT_EQ(s.connectText, " 9600/ARQ");
  EXPECT_EQ(s.Outcome("5551234"), DialOutcome::kBusy);
  EXPECT_EQ(s.Outcome("777"), DialOutcome::kBusy);
  EXPECT_EQ(s.Outcome("888"), DialOutcome::kSilence);
  EXPECT_EQ(s.Outcome("999"), DialOutcome::kConnect);
  EXPECT_TRUE(s.loginBeforeConnect);
  EXPECT_EQ(s.passwordLimit, 2);
  EXPECT_TRUE(s.repromptBeforeHangup);
  EXPECT_FALSE(s.verbose);
  EXPECT_FALSE(s.echo);
  EXPECT_EQ(s.sregs.at(12), 25);
  EXPECT_EQ(s.trickleUs, 3000u);
  EXPECT_EQ(s.noiseEveryMs, 50u);
  EXPECT_EQ(s.noiseSeed, 9u);
  EXPECT_EQ(s.dialMs, 100u);
  EXPECT_EQ(s.terminalPrompt, "\r\nTerminal? ... ");
}

TEST(ScenarioFile, BuiltInDefaults) {
  Scenario s = ParseScenario("", nullptr);
  ASSERT_EQ(s.accounts.size(), 1u);
  EXPECT_EQ(s.accounts[0].user, "demo");
  EXPECT_EQ(s.accounts[0].password, "zarn");
  EXPECT_EQ(s.address, "10.0.0.2");
  EXPECT_EQ(s.connectText, " 2400");
  EXPECT_EQ(s.passwordLimit, 3);
  EXPECT_TRUE(s.echo);
  EXPECT_TRUE(s.verbose);
}

TEST(ScenarioFile, FaultsAreReportedAndSkipped) {
  std::vector<std::string> errors;
  Scenario s = ParseScenario("colour=red\nbusy\npassword_limit=0\necho=perhaps\naddress=1.2.3.4\n", &errors);
  ASSERT_EQ(errors.size(), 4u);
  EXPECT_EQ(errors[0].rfind("line 1:", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("line 2:", 0), 0u) << errors[1];
  EXPECT_EQ(s.address, "1.2.3.4");
  EXPECT_TRUE(s.echo);
}

TEST(ScenarioFile, DialDigits) {
  EXPECT_EQ(DialDigits("T 555-12 34"), "5551234");
  EXPECT_EQ(DialDigits("P(91) 555,,1234;"), "915551234");
  EXPECT_EQ(DialDigits("*70W123#"), "*70123#");
}

}  // namespace
