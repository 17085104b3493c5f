#include <gtest/gtest.h>

#include "dialogue.h"

namespace {

struct Case {
  const char* typed;
  const char* answer;   // everything the PC receives, echo included
};

void Check(const Scenario& s, const Case& c) {
  Dialogue d(s);
  d.Type(c.typed);
  d.Wait(10);
  EXPECT_EQ(Quote(d.Take()), Quote(c.answer)) << "typed " << Quote(c.typed);
}

TEST(CommandMode, AnswersWithTheDefaultSettings) {
  const Case cases[] = {
      {"at\r", "at\r\r\nOK\r\n"},
      {"AT\r", "AT\r\r\nOK\r\n"},
      {"aT\r", "aT\r"},                                  // not "AT" nor "at": discarded
      {"hello\r", "hello\r"},
      {"\r", "\r"},                                      // an empty line gets no answer
      {"ate0\rat\r", "ate0\r\r\nOK\r\n\r\nOK\r\n"},
      {"atv0\rat\r", "atv0\r0\rat\r0\r"},
      {"atv0\rathello\r", "atv0\r0\rathello\r4\r"},
      {"atq1\rat\r", "atq1\rat\r"},
      {"ate0\ratz\rat\r", "ate0\r\r\nOK\r\n\r\nOK\r\nat\r\r\nOK\r\n"},
      {"ats2?\r", "ats2?\r\r\n043\r\n\r\nOK\r\n"},
      {"ats12?\r", "ats12?\r\r\n050\r\n\r\nOK\r\n"},
      {"ats12=25 s12?\r", "ats12=25 s12?\r\r\n025\r\n\r\nOK\r\n"},
      {"ats7 ?\r", "ats7 ?\r\r\n030\r\n\r\nOK\r\n"},
      {"ats300=1\r", "ats300=1\r\r\nERROR\r\n"},
      {"ats2=256\r", "ats2=256\r\r\nERROR\r\n"},
      {"ats3=200\rat\r", "ats3=200\r\r\nERROR\r\nat\r\r\nOK\r\n"},   // 7-bit: else no line could end
      {"ats5=128\rats4=255\rats3=127\r", "ats5=128\r\r\nERROR\r\nats4=255\r\r\nERROR\r\nats3=127\r\r\nOK\r\n"},
      {"at&c1&d2&k3 x4 l1 m0\r", "at&c1&d2&k3 x4 l1 m0\r\r\nOK\r\n"},
      {"ate2\r", "ate2\r\r\nERROR\r\n"},
      {"atj\r", "atj\r\r\nERROR\r\n"},
      {"ate0j\rat\r", "ate0j\r\r\nERROR\r\n\r\nOK\r\n"},  // commands before the bad one count
      {"ato\r", "ato\r\r\nERROR\r\n"},                   // no call to go back to
      {"ath0\r", "ath0\r\r\nOK\r\n"},
      {"ath\r", "ath\r\r\nOK\r\n"},
      {"atd\r", "atd\r\r\nERROR\r\n"},
      {"atdt --\r", "atdt --\r\r\nERROR\r\n"},
      {"ata\b\r", "ata\b\r\r\nOK\r\n"},                   // backspace takes the "a" back
      {"at\rA/", "at\r\r\nOK\r\nA/\r\nOK\r\n"},
      {"ati0\r", "ati0\r\r\n2400\r\n\r\nOK\r\n"},
  };
  for (const Case& c : cases) Check(Scenario(), c);
}

// Whatever comes before "AT" is discarded (and echoed): an escape typed to an idle modem, noise,
// a lone "A" or a mixed-case start spoil nothing.
TEST(CommandMode, WhatComesBeforeAtIsDiscarded) {
  const Case cases[] = {
      {"+++at\r", "+++at\r\r\nOK\r\n"},
      {"+++ATH0\r", "+++ATH0\r\r\nOK\r\n"},
      {"xyzAT\r", "xyzAT\r\r\nOK\r\n"},
      {"\x01\xFF at\r", "\x01\xFF at\r\r\nOK\r\n"},
      {"A\rat\r", "A\rat\r\r\nOK\r\n"},
      {"AAT\r", "AAT\r\r\nOK\r\n"},
      {"aTat\r", "aTat\r\r\nOK\r\n"},
      {"Aat\r", "Aat\r\r\nOK\r\n"},
      {"A\bat\r", "A\bat\r\r\nOK\r\n"},
      {"garbage\r+++\ratz\r", "garbage\r+++\ratz\r\r\nOK\r\n"},
  };
  for (const Case& c : cases) Check(Scenario(), c);
}

TEST(CommandMode, ScenarioDefaultsForEchoAndNumericCodes) {
  Scenario quietEcho;
  quietEcho.echo = false;
  Scenario numeric;
  numeric.verbose = false;
  Check(quietEcho, {"at\r", "\r\nOK\r\n"});
  Check(quietEcho, {"ate1\rat\r", "\r\nOK\r\nat\r\r\nOK\r\n"});
  Check(numeric, {"at\r", "at\r0\r"});
  Check(numeric, {"ats2?\r", "ats2?\r043\r\n0\r"});
  Check(numeric, {"atv1\rat\r", "atv1\r\r\nOK\r\nat\r\r\nOK\r\n"});
  // Z brings back the scenario's own defaults, not the classic ones.
  Check(numeric, {"atv1z\rat\r", "atv1z\r0\rat\r0\r"});
  Scenario guard;
  guard.sregs[12] = 25;
  Check(guard, {"ats12?\r", "ats12?\r\r\n025\r\n\r\nOK\r\n"});
}

TEST(CommandMode, DeadModemSaysNothingAndShowsNoLines) {
  Scenario dead;
  dead.dead = true;
  Dialogue d(dead);
  d.Type("at\r");
  d.Wait(5000);
  EXPECT_EQ(d.Take(), "");
  EXPECT_EQ(d.modem->Status(), 0);
  Dialogue alive;
  EXPECT_EQ(alive.modem->Status(), 0x30);   // CTS and DSR on, no carrier
}

TEST(CommandMode, LogRecordsCommandsAndResults) {
  Dialogue d;
  d.Type("at\ratxyz\r");
  const std::string& log = d.log.Text();
  EXPECT_NE(log.find("command \"at\""), std::string::npos) << log;
  EXPECT_NE(log.find("result OK"), std::string::npos) << log;
  EXPECT_NE(log.find("command \"atxyz\""), std::string::npos) << log;
  EXPECT_NE(log.find("result ERROR"), std::string::npos) << log;
}

}  // namespace
