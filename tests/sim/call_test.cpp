#include <gtest/gtest.h>

#include <functional>

#include "dialogue.h"
#include "sim/slipstrings.h"

namespace {

TEST(Dialling, ResultsPerScenario) {
  const struct {
    const char* name;
    std::function<void(Scenario&)> setup;
    const char* dial;
    uint64_t waitMs;
    const char* answer;   // after the echo
    bool callUp;
  } cases[] = {
      {"connect 2400", [](Scenario&) {}, "atdt 555-1234\r", 2100, "\r\nCONNECT 2400\r\n", true},
      {"connect with ARQ", [](Scenario& s) { s.connectText = " 9600/ARQ"; }, "atd5551234\r", 2100,
       "\r\nCONNECT 9600/ARQ\r\n", true},
      {"connect without speed", [](Scenario& s) { s.connectText = ""; }, "atd1\r", 2100, "\r\nCONNECT\r\n", true},
      {"connect 57600", [](Scenario& s) { s.connectText = " 57600"; }, "atd1\r", 2100, "\r\nCONNECT 57600\r\n", true},
      {"not yet", [](Scenario&) {}, "atd1\r", 1900, "", false},
      {"busy", [](Scenario& s) { s.busy = {"5551234"}; }, "atdp (555) 12-34\r", 2100, "\r\nBUSY\r\n", false},
      {"busy needs X3", [](Scenario& s) { s.busy = {"5551234"}; }, "atx2d5551234\r", 2100,
       "\r\nNO CARRIER\r\n", false},
      {"X0 connect", [](Scenario&) {}, "atx0d1\r", 2100, "\r\nCONNECT\r\n", true},
      {"no dial tone", [](Scenario& s) { s.noDialtone = true; }, "atd1\r", 2100, "\r\nNO DIALTONE\r\n", false},
      {"no answer", [](Scenario& s) { s.noAnswer = {"1"}; }, "atd1\r", 31000, "\r\nNO CARRIER\r\n", false},
      {"no answer, short S7", [](Scenario& s) { s.noAnswer = {"1"}; }, "ats7=5d1\r", 5100,
       "\r\nNO CARRIER\r\n", false},
      {"no answer, not before S7", [](Scenario& s) { s.noAnswer = {"1"}; }, "atd1\r", 29000, "", false},
      {"silence", [](Scenario& s) { s.noAnswer = {"1"}; s.noAnswerSilent = true; }, "atd1\r", 120000, "", false},
      {"numeric connect", [](Scenario&) {}, "atv0d1\r", 2100, "10\r", true},
      {"numeric busy", [](Scenario& s) { s.busy = {"1"}; }, "atv0d1\r", 2100, "7\r", false},
      {"login before connect", [](Scenario& s) { s.loginBeforeConnect = true; }, "at d 1\r", 2100,
       "\r\nlogin: ", true},
  };
  for (const auto& c : cases) {
    Scenario s;
    c.setup(s);
    Dialogue d(s);
    d.Type(c.dial);
    EXPECT_EQ(d.Take(), c.dial) << c.name;   // the echo
    d.Wait(c.waitMs);
    EXPECT_EQ(Quote(d.Take()), Quote(c.answer)) << c.name;
    EXPECT_EQ(d.modem->callUp(), c.callUp) << c.name;
    EXPECT_EQ(d.Dcd(), c.callUp) << c.name;
  }
}

TEST(Dialling, AnyCharacterAbortsTheDial) {
  Scenario s;
  s.noAnswer = {"1"};
  s.noAnswerSilent = true;
  Dialogue d(s);
  d.Type("atd1\r");
  d.Wait(5000);
  d.Take();
  d.Type("x");
  EXPECT_EQ(d.Take(), "\r\nNO CARRIER\r\n");
  d.Type("at\r");
  EXPECT_EQ(d.Take(), "at\r\r\nOK\r\n");
}

TEST(Escape, GuardTimeDecides) {
  const struct {
    const char* name;
    int s12;            // 0: default
    std::function<void(Dialogue&)> act;
    bool escaped;
  } cases[] = {
      {"guard before and after", 0, [](Dialogue& d) { d.Wait(1100); d.Type("+++"); d.Wait(1100); }, true},
      {"no guard before", 0, [](Dialogue& d) { d.Wait(1100); d.Type("x+++"); d.Wait(1100); }, false},
      {"guard before too short", 0, [](Dialogue& d) { d.Type("x"); d.Wait(900); d.Type("+++"); d.Wait(1100); }, false},
      {"no guard after", 0, [](Dialogue& d) { d.Wait(1100); d.Type("+++"); d.Wait(500); d.Type("a"); d.Wait(1100); }, false},
      {"after too short", 0, [](Dialogue& d) { d.Wait(1100); d.Type("+++"); d.Wait(900); }, false},
      {"pluses too far apart", 0, [](Dialogue& d) {
         d.Wait(1100); d.Type("+"); d.Wait(1100); d.Type("+"); d.Wait(1100); d.Type("+"); d.Wait(1100); }, false},
      {"four pluses", 0, [](Dialogue& d) { d.Wait(1100); d.Type("++++"); d.Wait(1100); }, false},
      {"S12=25: half a second", 25, [](Dialogue& d) { d.Wait(550); d.Type("+++"); d.Wait(550); }, true},
      {"S12=25 but sooner", 25, [](Dialogue& d) { d.Wait(400); d.Type("+++"); d.Wait(550); }, false},
  };
  for (const auto& c : cases) {
    Scenario s;
    if (c.s12) s.sregs[12] = c.s12;
    Dialogue d(s);
    d.Connect();
    d.LogIn();   // SLIP: the server echoes nothing
    c.act(d);
    EXPECT_EQ(d.Take(), c.escaped ? "\r\nOK\r\n" : "") << c.name;
    EXPECT_EQ(d.modem->mode(), c.escaped ? Modem::Mode::kOnlineCommand : Modem::Mode::kData) << c.name;
    EXPECT_TRUE(d.Dcd()) << c.name;   // the call stays up either way
  }
}

TEST(Escape, OtherEscapeCharacterAndDisabled) {
  Dialogue hash;
  hash.Type("ats2=35\r");
  hash.Connect();
  hash.LogIn();
  hash.Wait(1100);
  hash.Type("###");
  hash.Wait(1100);
  EXPECT_EQ(hash.Take(), "\r\nOK\r\n");
  Dialogue off;
  off.Type("ats2=200\r");
  off.Connect();
  off.LogIn();
  off.Wait(1100);
  off.Type("+++");
  off.Wait(1100);
  EXPECT_EQ(off.Take(), "");
}

TEST(OnlineCommand, OBackToDataHZeroHangsUp) {
  Dialogue d;
  d.Connect();
  d.LogIn();
  d.Wait(1100);
  d.Type("+++");
  d.Wait(1100);
  EXPECT_EQ(d.Take(), "\r\nOK\r\n");
  d.Type("ato\r");
  EXPECT_EQ(d.Take(), "ato\r\r\nCONNECT 2400\r\n");
  d.Type(SlipEncode("E0"));   // data again: the server has it
  EXPECT_NE(d.log.Text().find("slip frame 2 bytes: 45 30"), std::string::npos) << d.log.Text();
  d.Wait(1100);
  d.Type("+++");
  d.Wait(1100);
  d.Type("atd1\r");   // no dialling during a call
  d.Type("ath0\r");
  EXPECT_EQ(d.Take(), "\r\nOK\r\natd1\r\r\nERROR\r\nath0\r\r\nOK\r\n");
  EXPECT_FALSE(d.Dcd());
  d.Type("ato\r");
  EXPECT_EQ(d.Take(), "ato\r\r\nERROR\r\n");
}

TEST(Dtr, ShortPulseVersusDrop) {
  const struct {
    const char* name;
    const char* setup;   // typed before the call
    uint64_t lowMs;      // how long DTR stays low (0: raised at once)
    bool raise;          // raised again after that
    const char* answer;
    Modem::Mode mode;
  } cases[] = {
      {"drop and raise at once", "", 0, true, "", Modem::Mode::kData},
      {"20 ms pulse", "", 20, true, "", Modem::Mode::kData},
      {"49 ms pulse", "", 49, true, "", Modem::Mode::kData},
      {"dropped 60 ms", "", 60, true, "\r\nNO CARRIER\r\n", Modem::Mode::kIdle},
      {"dropped for good", "", 500, false, "\r\nNO CARRIER\r\n", Modem::Mode::kIdle},
      {"&D0 ignores it", "at&d0\r", 500, false, "", Modem::Mode::kData},
      {"&D1 escapes", "at&d1\r", 500, false, "\r\nOK\r\n", Modem::Mode::kOnlineCommand},
      {"S25=20 needs 200 ms", "ats25=20\r", 150, true, "", Modem::Mode::kData},
  };
  for (const auto& c : cases) {
    Dialogue d;
    d.Type(c.setup);
    d.Connect();
    d.Dtr(false);
    d.Wait(c.lowMs);
    if (c.raise) d.Dtr(true);
    d.Wait(100);
    EXPECT_EQ(Quote(d.Take()), Quote(c.answer)) << c.name;
    EXPECT_EQ(d.modem->mode(), c.mode) << c.name;
  }
}

TEST(Dtr, DropWhileIdleOrDiallingAndAtTheEnd) {
  Dialogue idle;
  idle.Dtr(false);
  idle.Wait(500);
  EXPECT_EQ(idle.Take(), "");

  Dialogue dialling;
  dialling.Type("atd1\r");
  dialling.Take();
  dialling.Dtr(false);
  dialling.Wait(100);
  EXPECT_EQ(dialling.Take(), "\r\nNO CARRIER\r\n");
  dialling.Wait(3000);
  EXPECT_FALSE(dialling.modem->callUp());

  // The program drops DTR as its last act and ends: the line stays low, the call ends.
  Dialogue last;
  last.Connect();
  last.Dtr(false);
  last.modem->EndSession(last.now + kMsNs);
  EXPECT_FALSE(last.modem->callUp());
}

TEST(Dtr, LinesFoundAtStartAreNotADrop) {
  Scenario s;
  s.start = Scenario::Start::kData;
  SimLog log;
  Modem m(s, log);
  m.BeginSession(0);
  m.SetLines(false, false, false, 0);   // a fresh UART: DTR low
  m.Advance(500 * kMsNs);
  EXPECT_TRUE(m.callUp());
  m.SetLines(true, true, false, 501 * kMsNs);
  m.SetLines(false, false, false, 600 * kMsNs);
  m.Advance(700 * kMsNs);
  EXPECT_FALSE(m.callUp());
}

TEST(Server, HangupByTheServerEndsTheCall) {
  Scenario s;
  s.passwordLimit = 1;
  Dialogue d(s);
  d.Connect();
  d.Type("demo\r");
  d.Take();
  d.Type("nope\r");
  d.Wait(10);
  EXPECT_EQ(Quote(d.Take()), Quote("\r\nLogin incorrecto\r\n\r\nNO CARRIER\r\n"));
  EXPECT_FALSE(d.Dcd());
  EXPECT_EQ(d.modem->mode(), Modem::Mode::kIdle);
}

TEST(Line, TrickleSpacesBytesAndNoiseIsRepeatable) {
  Scenario slow;
  slow.trickleUs = 10000;
  Dialogue d(slow);
  d.Type("at\r");
  d.Wait(20);
  EXPECT_EQ(d.Take(), "at\r");   // one byte each 10 ms, the echo first
  d.Wait(100);
  EXPECT_EQ(d.Take(), "\r\nOK\r\n");

  Scenario noisy;
  noisy.noiseEveryMs = 100;
  noisy.noiseSeed = 7;
  std::string first, second;
  for (std::string* out : {&first, &second}) {
    Dialogue n(noisy);
    n.Connect();
    n.Wait(2000);
    *out = n.Take();
  }
  EXPECT_EQ(first, second);
  EXPECT_GE(first.size(), 10u);
  EXPECT_LE(first.size(), 40u);
  Dialogue quiet(noisy);
  quiet.Wait(2000);
  EXPECT_EQ(quiet.Take(), "");   // no call, no line noise
}

}  // namespace
