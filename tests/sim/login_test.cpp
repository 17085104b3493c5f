#include <gtest/gtest.h>

#include <vector>

#include "dialogue.h"
#include "sim/slipstrings.h"

namespace {

const char kUsuario[] = "\r\nUsuario: ";
const char kPaso[] = "\r\nPalabra de paso: ";
const char kWrong[] = "\r\nLogin incorrecto\r\n";
const char kTerminal[] = "\r\nTipo de terminal (vt100, slip)? ... ";

TEST(Login, PasswordAttempts) {
  const struct {
    const char* name;
    std::vector<const char*> passwords;
    bool reprompt;
    int limit;
    std::string afterLast;   // what the last password brings (nothing is echoed of it)
    bool callUp;
  } cases[] = {
      {"right at once", {"zarn"}, false, 3, kTerminal, true},
      {"right at the second", {"zarm", "zarn"}, false, 3, kTerminal, true},
      {"right at the third", {"a", "b", "zarn"}, false, 3, kTerminal, true},
      {"three wrong, direct hang-up", {"a", "b", "c"}, false, 3, std::string(kWrong) + "\r\nNO CARRIER\r\n", false},
      {"three wrong, prompt once more", {"a", "b", "c"}, true, 3,
       std::string(kWrong) + kUsuario + "\r\nNO CARRIER\r\n", false},
      {"limit 5", {"a", "b", "c", "d"}, false, 5, std::string(kWrong) + kUsuario, true},
      {"empty password", {""}, false, 3, std::string(kWrong) + kUsuario, true},
      {"case matters", {"ZARN"}, false, 3, std::string(kWrong) + kUsuario, true},
  };
  for (const auto& c : cases) {
    Scenario s;
    s.repromptBeforeHangup = c.reprompt;
    s.passwordLimit = c.limit;
    Dialogue d(s);
    d.Connect();
    d.Type("\r");
    EXPECT_EQ(Quote(d.Take()), Quote(kUsuario)) << c.name;
    for (size_t i = 0; i < c.passwords.size(); ++i) {
      d.Type("demo\r");
      EXPECT_EQ(Quote(d.Take()), Quote(std::string("demo") + kPaso)) << c.name;   // the name is echoed
      d.Type(std::string(c.passwords[i]) + "\r");
      d.Wait(500);
      std::string got = d.Take();
      if (i + 1 < c.passwords.size()) {
        EXPECT_EQ(Quote(got), Quote(std::string(kWrong) + kUsuario)) << c.name;
      } else {
        EXPECT_EQ(Quote(got), Quote(c.afterLast)) << c.name;
      }
    }
    EXPECT_EQ(d.modem->callUp(), c.callUp) << c.name;
  }
}

// Name and password compared exactly: no blanks around the name, nothing past the password,
// and a typed line longer than any account (the longest held, 255 bytes, works) never matches.
TEST(Login, NameAndPasswordMatchExactly) {
  const std::string longest(255, 'p');
  const struct {
    const char* name;
    std::string user, password;
    bool accepted;
  } cases[] = {
      {"exact", "demo", "zarn", true},
      {"the longest password", "largo", longest, true},
      {"the longest password and more", "largo", longest + "junk", false},
      {"the longest password and a byte", "largo", longest + "p", false},
      {"blank after the name", "demo ", "zarn", false},
      {"blank before the name", " demo", "zarn", false},
      {"tab after the name", "demo\t", "zarn", false},
      {"blank after the password", "demo", "zarn ", false},
      {"a long name's first 255 bytes", std::string(255, 'n') + "x", "zarn", false},
  };
  for (const auto& c : cases) {
    Scenario s;
    s.accounts = {{"demo", "zarn"}, {"largo", longest}, {std::string(255, 'n'), "zarn"}};
    Dialogue d(s);
    d.Connect();
    d.Type("\r" + c.user + "\r" + c.password + "\r");
    d.Wait(10);
    EXPECT_EQ(d.Take().find(kTerminal) != std::string::npos, c.accepted) << c.name;
    EXPECT_EQ(d.modem->server().stage() == TermServer::Stage::kTerminal, c.accepted) << c.name;
  }
}

// The server hangs up after the last wrong password while its words still trickle out, and a
// server loop takes the line's bytes (TakeDue): the call goes down once, NO CARRIER is said once.
TEST(Login, TheServersHangUpHappensOnceForAServerLoop) {
  Scenario s;
  s.trickleUs = 1000;
  Dialogue d(s);
  d.Connect();
  d.Type("\r");
  for (const char* password : {"a\r", "b\r", "c\r"}) {
    d.Type("demo\r");
    d.Type(password);
  }
  std::string out = d.Take();
  for (int i = 0; i < 2000; ++i) out += d.modem->TakeDue(d.now += kMsNs, 4096);
  EXPECT_EQ(out.find("NO CARRIER"), out.rfind("NO CARRIER")) << Quote(out);
  EXPECT_NE(out.find("NO CARRIER"), std::string::npos) << Quote(out);
  std::string log = d.log.Text();
  EXPECT_EQ(log.find("call down"), log.rfind("call down")) << log;
  EXPECT_EQ(log.find("dial given up"), std::string::npos) << log;
  EXPECT_FALSE(d.modem->callUp());
}

TEST(Login, SlipStartAndFrames) {
  Dialogue d;
  std::vector<std::string> notices;
  d.log.onNotice = [&](const std::string& text) { notices.push_back(text); };
  d.Connect();
  d.Type("\r");
  d.Type("demo\r");
  d.Type("zarn\r");
  d.Take();
  d.Type("SLIP\r");
  EXPECT_EQ(Quote(d.Take()), Quote("SLIP\r\nYour address is 10.0.0.2\r\n"));
  EXPECT_EQ(d.modem->server().stage(), TermServer::Stage::kSlip);

  d.Type("at\r");                                  // not a frame until an END comes
  d.Type(SlipEncode(std::string("\x45\x00\xC0\xDB", 4)));
  d.Type(std::string("\xC0\x45\xDB\x41\xC0", 5));  // a bad escape
  d.Wait(200);
  EXPECT_EQ(d.Take(), "");                         // the server says nothing
  const std::string& log = d.log.Text();
  EXPECT_NE(log.find("slip frame 3 bytes (not IPv4): 61 74 0D"), std::string::npos) << log;
  EXPECT_NE(log.find("slip frame 4 bytes: 45 00 C0 DB"), std::string::npos) << log;
  EXPECT_NE(log.find("slip frame 2 bytes (bad escape): 45 41"), std::string::npos) << log;
  // With no network behind the server the frames go nowhere, and that is said once a session.
  const std::string nowhere =
      "slip frames arrive but go nowhere: the server has no IP side (start zarnsim with --ip loopback or nat, "
      "and an account of your own: --accounts FILE)";
  EXPECT_EQ(notices, std::vector<std::string>{nowhere});
  EXPECT_EQ(log.find(nowhere), log.rfind(nowhere)) << log;
  EXPECT_NE(log.find(nowhere), std::string::npos) << log;
}

// A flood without an END: the frame is not kept and the log shows a count, not the bytes; once
// the line is quiet the log shows frames again.
TEST(Login, FloodsAreBoundedInTheLog) {
  Scenario s;
  s.start = Scenario::Start::kData;
  Dialogue d(s);
  const size_t kFlood = 1 << 20;
  for (size_t i = 0; i < kFlood; ++i) {
    d.now += 1000;  // 1 us a byte: one burst
    d.modem->FromPC(static_cast<uint8_t>('A' + i % 26), d.now);
  }
  d.Wait(200);
  d.Type(std::string(1, static_cast<char>(kSlipEnd)));
  d.Type(SlipEncode(std::string("\x45\x00\x00\x14", 4)));
  d.Wait(200);
  const std::string& log = d.log.Text();
  EXPECT_LT(log.size(), 16384u) << log.substr(0, 4096);
  EXPECT_NE(log.find("data from PC: " + std::to_string(kFlood - 2048) +
                     " more bytes in this burst, not shown (0 SLIP frames, 0 overlong frames dropped"),
            std::string::npos)
      << log.substr(0, 4096);
  EXPECT_NE(log.find("slip frame of " + std::to_string(kFlood) + " bytes dropped (longer than 2048), 1 dropped"),
            std::string::npos)
      << log.substr(0, 4096);
  EXPECT_NE(log.find("slip frame 4 bytes: 45 00 00 14"), std::string::npos) << log.substr(0, 4096);
}

TEST(Login, LongLogLinesAreCut) {
  SimLog log;
  log.Line(0, std::string(5000, 'x'));
  EXPECT_NE(log.Text().find(std::string(1024, 'x') + " ... (3976 more bytes)\n"), std::string::npos);
  EXPECT_LT(log.Text().size(), 1024u + 64);
}

TEST(Login, OtherTerminalTypeAsksAgainAndOtherAccounts) {
  Scenario s;
  s.accounts = {{"ana", "uno"}, {"luis", "dos:tres"}};
  s.address = "192.168.7.9";
  Dialogue d(s);
  d.Connect();
  d.Type("\r");
  d.Type("demo\r");
  d.Type("zarn\r");   // the built-in account is gone
  EXPECT_NE(d.Take().find(kWrong), std::string::npos);
  d.Type("luis\r");
  d.Type("dos:tres\r");
  d.Take();
  d.Type("vt100\r");
  EXPECT_EQ(Quote(d.Take()), Quote(std::string("vt100") + kTerminal));
  d.Type("slip\r");
  EXPECT_EQ(Quote(d.Take()), Quote("slip\r\nYour address is 192.168.7.9\r\n"));
}

TEST(Login, LoginPromptBeforeConnect) {
  Scenario s;
  s.loginBeforeConnect = true;
  Dialogue d(s);
  d.Type("at d 555 1234\r");
  d.Wait(2100);
  EXPECT_EQ(Quote(d.Take()), Quote("at d 555 1234\r\r\nlogin: "));
  d.Type("demo\r");   // the name goes at once, without a carriage return first
  EXPECT_EQ(Quote(d.Take()), Quote(std::string("demo") + kPaso));
  d.Type("bad\r");
  EXPECT_EQ(Quote(d.Take()), Quote(std::string(kWrong) + kUsuario));   // later prompts are the usual ones
}

TEST(Login, PasswordsNeverReachTheLog) {
  Dialogue d;
  d.Connect();
  d.Type("\r");
  d.Type("demo\r");
  d.Type("S3cr3tW\r");
  d.Type("demo\r");
  d.Type("zarn\r", 150);   // typed slowly: still one chunk, never cut into visible pieces
  d.Type("slip\r");
  d.Wait(200);
  const std::string& log = d.log.Text();
  EXPECT_EQ(log.find("S3cr3tW"), std::string::npos) << log;
  EXPECT_EQ(log.find("zarn"), std::string::npos) << log;
  EXPECT_NE(log.find("data from PC <password, 7 bytes>"), std::string::npos) << log;
  EXPECT_NE(log.find("data from PC <password, 4 bytes>"), std::string::npos) << log;
  EXPECT_EQ(log.find("<password, 0 bytes>"), std::string::npos) << log;
  EXPECT_NE(log.find("login rejected for \"demo\""), std::string::npos) << log;
  EXPECT_NE(log.find("login accepted for \"demo\""), std::string::npos) << log;
  EXPECT_NE(log.find("data from PC \"slip\\r\""), std::string::npos) << log;
}

// The login timer: a call whose login is not accepted within login_timeout seconds of its
// connect is hung up (NO CARRIER), whatever the caller typed or whether it sits in online
// command mode; a wrong password does not start it again; an accepted login stops it.
TEST(Login, ACallWithoutALoginIsHungUpAfterTheLoginTimer) {
  const struct {
    const char* name;
    uint32_t timeoutS;       // the scenario's login_timeout
    uint64_t beforeMs;       // time after the connect before `typed`
    std::string typed;
    bool escape;             // "+++" to online command mode after `typed`
    bool up;                 // the call after the timer's end
  } cases[] = {
      {"idle at the prompt, the default", 60, 0, "", false, false},
      {"a name, no password", 60, 1000, "\rdemo\r", false, false},
      {"a wrong password does not restart it", 60, 30000, "\rdemo\rzarm\r", false, false},
      {"in online command mode", 60, 1000, "\r", true, false},
      {"a short timer", 5, 0, "", false, false},
      {"accepted just inside it", 60, 58000, "\rdemo\rzarn\r", false, true},
      {"accepted, then online command mode", 60, 1000, "\rdemo\rzarn\rslip\r", true, true},
      {"no timer", 0, 0, "", false, true},
  };
  for (const auto& c : cases) {
    Scenario s;
    s.loginTimeoutS = c.timeoutS;
    Dialogue d(s);
    d.Connect();
    const uint64_t connectedAt = d.now - (s.dialMs > 0 ? 10 : 0) * kMsNs;   // Connect waits 10 ms past it
    d.Wait(c.beforeMs);
    d.Type(c.typed);
    if (c.escape) {
      d.Wait(1100);
      d.Type("+++");
      d.Wait(1100);
    }
    const uint64_t end = connectedAt + (c.timeoutS ? c.timeoutS : 60) * 1000 * kMsNs;
    d.Wait((end - d.now) / kMsNs - 50);
    EXPECT_TRUE(d.modem->callUp()) << c.name;   // not before its time
    d.Take();
    d.Wait(100);
    EXPECT_EQ(d.modem->callUp(), c.up) << c.name;
    EXPECT_EQ(Quote(d.Take()), Quote(c.up ? "" : "\r\nNO CARRIER\r\n")) << c.name;
    const std::string log = d.log.Text();
    EXPECT_EQ(log.find("no login within " + std::to_string(c.timeoutS) + " s of the connect: the server hung up") !=
                  std::string::npos,
              !c.up)
        << c.name << log;
  }
}

}  // namespace
