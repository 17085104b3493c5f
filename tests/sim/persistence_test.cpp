#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "machine/host/host.h"
#include "machine/host/peers/wiring.h"
#include "tests/support/temp_dir.h"
#include "sim/simlog.h"

namespace {

constexpr uint64_t kMs = 1000000;

std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

// One program run against the built-in peer, in the test's own directory, on machine time that
// starts at 0 as each run of the host PC does.
struct ProgramRun {
  std::unique_ptr<SerialPeer> peer;
  uint64_t now = 0;
  std::string rx;

  explicit ProgramRun(const std::string& scenario = "") : peer(MakeSimulatorPeer(1, scenario)) {
    peer->ControlLines(false, false, false, 0);   // the UART at power-on
    Wait(10);
    peer->ControlLines(true, true, false, now);   // the program raises DTR and RTS
  }
  void Type(const std::string& s) {
    for (char c : s) {
      now += kMs;
      peer->FromPC(static_cast<uint8_t>(c), now);
      Drain();
    }
  }
  void Wait(uint64_t ms) {
    for (uint64_t i = 0; i < ms; ++i) {
      now += kMs;
      peer->Advance(now);
      Drain();
    }
  }
  void Drain() {
    uint8_t b, e;
    while (peer->ToPC(&b, &e, now)) rx += static_cast<char>(b);
  }
  std::string Take() {
    std::string out;
    out.swap(rx);
    return out;
  }
  uint8_t Msr() { return peer->ModemStatus(now); }
  void End() { peer->Close(now); }
};

class Persistence : public ::testing::Test {
 protected:
  TempDir dir_;  // the current directory, where the modems keep their state
};

TEST_F(Persistence, CallOutlivesTheDialerAndTheHangupProgramFindsIt) {
  {
    ProgramRun dialer;
    dialer.peer->LineSettings(48, 0x03, dialer.now);
    dialer.Type("at\r");
    dialer.Type("at d 5551234\r");
    dialer.Wait(2100);
    EXPECT_NE(dialer.Take().find("CONNECT 2400"), std::string::npos);
    dialer.Type("\r");
    dialer.Type("demo\r");
    dialer.Type("zarn\r");
    dialer.Type("slip\r");
    EXPECT_NE(dialer.Take().find("Your address is 10.0.0.2\r\n"), std::string::npos);
    EXPECT_EQ(dialer.Msr() & 0xB0, 0xB0);
    dialer.End();
  }
  EXPECT_NE(ReadFile("zarnsim.com1.state").find("mode=data"), std::string::npos);
  {
    // The hang-up program: a DTR pulse, "at" that goes to the server, then the escape.
    ProgramRun cuelga;
    EXPECT_EQ(cuelga.Msr() & 0x80, 0x80);   // still in the call
    cuelga.peer->ControlLines(false, false, false, cuelga.now);
    cuelga.peer->ControlLines(true, true, false, cuelga.now);
    cuelga.Type("at\r");
    cuelga.Wait(1400);
    EXPECT_EQ(cuelga.Take(), "");
    cuelga.Type("+++");
    cuelga.Wait(1400);
    EXPECT_EQ(cuelga.Take(), "\r\nOK\r\n");
    cuelga.Type("at h0\r");
    EXPECT_EQ(cuelga.Take(), "at h0\r\r\nOK\r\n");
    cuelga.peer->ControlLines(false, false, false, cuelga.now);
    cuelga.End();   // right after the final drop
  }
  EXPECT_NE(ReadFile("zarnsim.com1.state").find("mode=idle"), std::string::npos);
  {
    ProgramRun next;
    EXPECT_EQ(next.Msr() & 0x80, 0);
    next.Type("at\r");
    EXPECT_EQ(next.Take(), "at\r\r\nOK\r\n");
    next.End();
  }
  std::string log = ReadFile("zarnsim.log");
  EXPECT_EQ(log.find("zarn\""), std::string::npos);
  EXPECT_NE(log.find("COM1 server: login accepted for \"demo\""), std::string::npos) << log;
  EXPECT_NE(log.find("data from PC \"at\\r\""), std::string::npos) << log;
  EXPECT_NE(log.find("DTR pulse of 0 us ignored"), std::string::npos) << log;
  EXPECT_NE(log.find("DTR left low at the end"), std::string::npos) << log;
  EXPECT_NE(log.find("line 2400 bit/s (divisor 48), LCR 03"), std::string::npos) << log;
}

TEST_F(Persistence, SettingsAndOnlineCommandModeAreKept) {
  {
    ProgramRun a;
    a.Type("ate0 s12=25\r");
    a.Type("atd1\r");
    a.Wait(2100);
    a.Wait(600);
    a.Type("+++");
    a.Wait(600);
    a.Take();
    a.End();
  }
  ProgramRun b;
  b.Type("ats12?\r");   // no echo, and still in the call's command mode
  EXPECT_EQ(b.Take(), "\r\n025\r\n\r\nOK\r\n");
  b.Type("ato\r");
  EXPECT_EQ(b.Take(), "\r\nCONNECT 2400\r\n");
  b.End();
}

TEST_F(Persistence, ScenarioStartStateAndItsLogKey) {
  std::ofstream("s.txt") << "start=data\nlog=mine.log\nconnect=\" 9600/ARQ\"\n";
  {
    ProgramRun a("s.txt");
    EXPECT_EQ(a.Msr() & 0x80, 0x80);
    a.Wait(1100);
    a.Type("+++");
    a.Wait(1100);
    a.Type("ato\r");
    EXPECT_EQ(a.Take(), "\r\nOK\r\nato\r\r\nCONNECT 9600/ARQ\r\n");
    a.End();
  }
  EXPECT_NE(ReadFile("mine.log").find("escape sequence"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists("zarnsim.log"));
  // The port's own state file wins over the scenario's start state afterwards.
  std::ofstream("zarnsim.com1.state") << "mode=idle\n";
  ProgramRun b("s.txt");
  EXPECT_EQ(b.Msr() & 0x80, 0);
  b.End();
}

// A state's count of wrong passwords is taken within bounds: one past every limit means the next
// wrong password ends the call, as it would have when the count was made.
TEST_F(Persistence, AStateAtItsLastAttemptHangsUpAtTheNextWrongPassword) {
  std::ofstream("zarnsim.com1.state") << "mode=data\nserver_stage=password\nserver_user=demo\n"
                                         "server_attempts=2147483647\n";
  ProgramRun run;
  run.Type("nada\r");
  run.Wait(1000);
  run.End();
  EXPECT_NE(ReadFile("zarnsim.log").find("server: too many wrong passwords, hanging up"), std::string::npos)
      << ReadFile("zarnsim.log");
}

// The state in the current directory is read and written as the standalone program's are: a
// link there is neither read through nor written through, and the fault is said.
TEST_F(Persistence, AStateThatIsALinkIsNotFollowed) {
  std::ofstream("outside.txt") << "mode=data\n";
  std::filesystem::create_symlink("outside.txt", "zarnsim.com1.state");
  {
    ProgramRun run;
    EXPECT_EQ(run.Msr() & 0x80, 0);   // idle: the linked text was not taken
    run.Type("at\r");
    run.End();
  }
  EXPECT_EQ(ReadFile("outside.txt"), "mode=data\n");
  EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status("zarnsim.com1.state")));
  EXPECT_NE(ReadFile("zarnsim.com1.state").find("mode=idle"), std::string::npos);
  bool said = false;
  for (const auto& f : HostFaults()) {
    said = said || f == "zarnpc: simulator: cannot read state file zarnsim.com1.state: a symbolic link, not "
                        "followed; the modem starts afresh";
  }
  EXPECT_TRUE(said);
}

}  // namespace
