#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>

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
  Scenario s = ParseScenario(
      "colour=red\nbusy\npassword_limit=0\necho=perhaps\naddress=1.2.3.4\naccount ximbel:s3cret\n"
      "account ximbel:s3c=ret\n"
      "account=ximbel:" + std::string(256, 'k') + "\naccount=" + std::string(256, 'n') + ":clave\n"
      "account=" + std::string(255, 'n') + ":" + std::string(255, 'k') + "\n"
      "trickle_us=500\ntrickle_ms=x\ndial_ms=soon\nnumeric=perhaps\n",
      &errors);
  ASSERT_EQ(errors.size(), 11u);
  EXPECT_EQ(errors[0], "line 1: unknown key \"colour\"");
  EXPECT_EQ(errors[0].rfind("line 1:", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1].rfind("line 2:", 0), 0u) << errors[1];
  // Mistyped account lines: their passwords not repeated.
  EXPECT_EQ(errors[4], "line 6: no '=' (key=value)");
  EXPECT_EQ(errors[5], "line 7: unknown key (not a word)");
  // Accounts longer than the server holds are refused, without their passwords; 255 is held.
  EXPECT_EQ(errors[6], "line 8: account longer than the server holds (255 bytes for a name or a password)");
  EXPECT_EQ(errors[7], "line 9: account longer than the server holds (255 bytes for a name or a password)");
  ASSERT_EQ(s.accounts.size(), 1u);
  EXPECT_EQ(s.accounts[0].password, std::string(255, 'k'));
  EXPECT_EQ(s.address, "1.2.3.4");
  // A bad value leaves its setting as it was.
  EXPECT_TRUE(s.echo);
  EXPECT_EQ(s.passwordLimit, 3);
  EXPECT_EQ(s.trickleUs, 500u);
  EXPECT_EQ(s.dialMs, 2000u);
  EXPECT_TRUE(s.verbose);
}

// A quoted value with a bad escape is a bad value of its key, whatever kind of value it is.
TEST(ScenarioFile, BadEscapesAreReportedAndSkipped) {
  const char* lines[] = {
      "address=\"\\xZZ\"", "address=\"\\x G\"", "address=\"\\x4\"", "address=\"1\\x4G\"",
      "connect=\"\\q\"", "login_prompt=\"abc\\\"", "echo=\"\\xZZ\"", "dial_ms=\"\\x\"",
      "busy=\"\\x-1\"", "s7=\"\\x\"", "account=\"a:s3cret\\xZ1\"",
  };
  for (const char* line : lines) {
    std::vector<std::string> errors;
    Scenario s = ParseScenario(std::string(line) + "\n", &errors);
    ASSERT_EQ(errors.size(), 1u) << line;
    EXPECT_EQ(errors[0].rfind("line 1: bad value for ", 0), 0u) << errors[0];
    EXPECT_EQ(errors[0].find("s3cret"), std::string::npos) << errors[0];   // no password repeated
    EXPECT_EQ(s.address, "10.0.0.2") << line;
    EXPECT_EQ(s.connectText, " 2400") << line;
    EXPECT_EQ(s.accounts.size(), 1u) << line;
  }
  std::vector<std::string> errors;
  Scenario s = ParseScenario("address=\"\\x31\\x30.0.0.\\x399\"\n", &errors);
  EXPECT_TRUE(errors.empty());
  EXPECT_EQ(s.address, "10.0.0.99");
}

// A file that never ends, or one longer than any scenario, is not read.
TEST(ScenarioFile, FilesAreReadUpToABound) {
  std::string path = ::testing::TempDir() + "scenario_long_" + std::to_string(getpid());
  for (const std::string& file : {std::string("/dev/zero"), path}) {
    if (file == path) std::ofstream(path) << std::string(65536 - 8, '#') << "\nx=1\n" << "\n\n\n\n";
    Scenario s;
    std::vector<std::string> errors;
    EXPECT_FALSE(LoadScenarioFile(file, &s, &errors)) << file;
    ASSERT_EQ(errors.size(), 1u) << file;
    EXPECT_EQ(errors[0], "cannot read scenario file " + file + ": longer than 65536 bytes");
  }
  std::ofstream(path) << "# fine\nechoo=no\n";
  Scenario s;
  std::vector<std::string> errors;
  EXPECT_TRUE(LoadScenarioFile(path, &s, &errors));
  EXPECT_EQ(errors, std::vector<std::string>{path + " line 2: unknown key \"echoo\""});
  unlink(path.c_str());
}

// A file an editor saved with a byte-order mark and CR LF line ends reads as any other: the
// first key, or the first account's name, is what it shows.
TEST(ScenarioFile, AByteOrderMarkAndCrLfAreNoPartOfTheText) {
  const std::string path = ::testing::TempDir() + "scenario_bom_" + std::to_string(getpid());
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" "dial_ms=250\r\naccount=ana:uno\r\n";
  Scenario s;
  std::vector<std::string> errors;
  EXPECT_TRUE(LoadScenarioFile(path, &s, &errors));
  EXPECT_TRUE(errors.empty()) << errors[0];
  EXPECT_EQ(s.dialMs, 250u);
  std::ofstream(path, std::ios::binary) << "\xEF\xBB\xBF" "ana:uno\r\nluis:dos\r\n";
  std::vector<SimAccount> accounts;
  std::vector<std::string> warnings;
  ASSERT_TRUE(LoadAccountsFile(path, &accounts, &errors, &warnings)) << errors[0];
  ASSERT_EQ(accounts.size(), 2u);
  EXPECT_EQ(accounts[0].user, "ana");
  EXPECT_EQ(accounts[1].password, "dos");
  EXPECT_TRUE(warnings.empty()) << warnings[0];
  unlink(path.c_str());
}

TEST(ScenarioFile, DialDigits) {
  EXPECT_EQ(DialDigits("T 555-12 34"), "5551234");
  EXPECT_EQ(DialDigits("P(91) 555,,1234;"), "915551234");
  EXPECT_EQ(DialDigits("*70W123#"), "*70123#");
}

}  // namespace
