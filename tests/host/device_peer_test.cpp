// The peers the host programs wire from the environment: a serial device (tried on a
// pseudo-terminal pair, with this test as the far end), TCP on loopback, and nothing.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pty.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <string>

#include "machine/host/host.h"
#include "machine/host/board/uart.h"
#include "machine/host/peers/wiring.h"
#include "tests/support/script_peer.h"

using namespace pcmodel;

namespace {

constexpr uint16_t kCom1 = 0x3F8;
constexpr uint64_t kMs = 1000000;

uint8_t In(uint8_t offset) { return PortIn(uint16_t(kCom1 + offset)); }
void Out(uint8_t offset, uint8_t value) { PortOut(uint16_t(kCom1 + offset), value); }

void SetLine(uint16_t divisor, uint8_t lcr) {
  Out(UART_LCR, UART_LCR_DLAB | lcr);
  Out(UART_DLL, uint8_t(divisor));
  Out(UART_DLM, uint8_t(divisor >> 8));
  Out(UART_LCR, lcr);
}

// Sends `text` from COM1 the way a polling driver does, then lets it leave the line.
void Send(const std::string& text) {
  for (char c : text) {
    while (!(In(UART_LSR) & UART_LSR_THRE)) HostAdvance(100000);
    Out(UART_TX, uint8_t(c));
  }
  HostAdvance(20 * kMs);
}

// Collects what COM1 receives until `count` bytes came, waiting on the peer's input between
// slices of machine time (the far end is a real file descriptor).
std::string Receive(SerialPeer* peer, size_t count) {
  std::string got;
  for (int round = 0; round < 200 && got.size() < count; ++round) {
    int fd = peer->WaitHandle();
    if (fd >= 0) {
      pollfd p{fd, POLLIN, 0};
      poll(&p, 1, 10);
    }
    for (int slice = 0; slice < 10; ++slice) {  // shorter than a character: nothing is overrun
      HostAdvance(kMs / 2);
      if (In(UART_LSR) & UART_LSR_DR) got += char(In(UART_RX));
    }
  }
  return got;
}

// What arrives at a far-end descriptor within a short while.
std::string Drain(int fd, size_t count) {
  std::string got;
  for (int round = 0; round < 100 && got.size() < count; ++round) {
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, 10) <= 0) continue;
    char buf[256];
    ssize_t n = read(fd, buf, sizeof buf);
    if (n <= 0) break;
    got.append(buf, size_t(n));
  }
  return got;
}

class DevicePeer : public ::testing::Test {
 protected:
  void SetUp() override {
    HostReset();
    char name[128];
    int slave;
    ASSERT_EQ(openpty(&master, &slave, name, nullptr, nullptr), 0);
    std::string error;
    peer = MakeDevicePeer(name, &error);
    close(slave);
    ASSERT_TRUE(peer) << error;
    HostAttachPeer(1, peer.get());
  }
  void TearDown() override {
    HostAttachPeer(1, nullptr);
    if (master >= 0) close(master);
  }

  int master = -1;
  std::unique_ptr<SerialPeer> peer;
};

// A pseudo-terminal keeps the speed and the stop bits, but always 8 data bits without parity.
TEST_F(DevicePeer, LineSettingsFollowTheUart) {
  struct Case {
    uint16_t divisor;
    uint8_t lcr;
    speed_t speed;
    bool twoStopBits;
  } cases[] = {
      {48, 0x03, B2400, false},
      {3, 0x1E, B38400, true},    // 7 data bits, even parity, 2 stop bits
      {96, 0x07, B1200, true},
      {1047, 0x03, B110, false},  // 110 bit/s, the nearest speed
  };
  for (const Case& c : cases) {
    SetLine(c.divisor, c.lcr);
    termios t;
    ASSERT_EQ(tcgetattr(master, &t), 0);
    EXPECT_EQ(cfgetospeed(&t), c.speed) << c.divisor;
    EXPECT_EQ((t.c_cflag & CSTOPB) != 0, c.twoStopBits) << c.divisor;
    EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u) << "raw";
  }
}

TEST_F(DevicePeer, BytesBothWays) {
  SetLine(12, 0x03);
  Out(UART_MCR, UART_MCR_DTR | UART_MCR_RTS | UART_MCR_OUT2);  // a pty has no modem lines
  Send("at\r");
  EXPECT_EQ(Drain(master, 3), "at\r");
  const char kAnswer[] = "\r\nOK\r\n\xFF\x00z";  // a data FF and NUL come through as they are
  const std::string answer(kAnswer, sizeof kAnswer - 1);
  ASSERT_EQ(write(master, answer.data(), answer.size()), ssize_t(answer.size()));
  EXPECT_EQ(Receive(peer.get(), answer.size()), answer);
  EXPECT_EQ(In(UART_MSR) & UART_MSR_INPUTS, UART_MSR_CTS | UART_MSR_DSR);
}

TEST_F(DevicePeer, NothingArrivesOnceTheFarEndHasGone) {
  close(master);
  master = -1;
  EXPECT_EQ(Receive(peer.get(), 1), "");
  EXPECT_EQ(peer->WaitHandle(), -1);
  EXPECT_EQ(In(UART_MSR) & UART_MSR_INPUTS, 0);
  Send("x");  // and sending does no harm
}

TEST(DevicePeerOpen, MissingDeviceIsReported) {
  std::string error;
  EXPECT_FALSE(MakeDevicePeer("/nonexistent/ttyS9", &error));
  EXPECT_FALSE(error.empty());
}

class Loopback : public ::testing::Test {
 protected:
  void SetUp() override {
    HostReset();
    listener = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t len = sizeof a;
    getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  void TearDown() override {
    HostAttachPeer(1, nullptr);
    close(listener);
  }
  int listener = -1;
  uint16_t port = 0;
};

TEST_F(Loopback, RawBytesUntilTheConnectionCloses) {
  auto peer = MakePeerFromSetting(1, "tcp:127.0.0.1:" + std::to_string(port));
  int far = accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);
  HostAttachPeer(1, peer.get());
  SetLine(12, 0x03);
  Send("at\xFF\r");
  EXPECT_EQ(Drain(far, 4), "at\xFF\r");
  ASSERT_EQ(write(far, "OK\r\n", 4), 4);
  EXPECT_EQ(Receive(peer.get(), 4), "OK\r\n");
  EXPECT_EQ(In(UART_MSR) & UART_MSR_INPUTS, UART_MSR_CTS | UART_MSR_DSR);
  close(far);
  EXPECT_EQ(Receive(peer.get(), 1), "");
  EXPECT_EQ(peer->WaitHandle(), -1);
  EXPECT_EQ(In(UART_MSR) & UART_MSR_INPUTS, 0);
}

TEST_F(Loopback, SettingsThatLeaveNothingOnTheLine) {
  close(listener);  // nobody listens any more
  listener = socket(AF_INET, SOCK_STREAM, 0);
  const std::string settings[] = {"none", "tcp:127.0.0.1:" + std::to_string(port), "tcp:nohostport",
                                  "/nonexistent/ttyS9"};
  for (const std::string& setting : settings) {
    auto peer = MakePeerFromSetting(1, setting);
    ASSERT_TRUE(peer) << setting;
    HostAttachPeer(1, peer.get());
    Send("at\r");  // bytes leave at the line rate and are lost
    EXPECT_NE(In(UART_LSR) & UART_LSR_THRE, 0) << setting;
    EXPECT_EQ(Receive(peer.get(), 1), "") << setting;
    EXPECT_EQ(In(UART_MSR) & UART_MSR_INPUTS, 0) << setting;
    HostAttachPeer(1, nullptr);
  }
  HostClearFaults();
}

TEST_F(Loopback, WiredFromTheEnvironmentAndClosedAtTheEnd) {
  setenv("ZARNPC_COM1", ("tcp:127.0.0.1:" + std::to_string(port)).c_str(), 1);
  for (const char* name : {"ZARNPC_COM2", "ZARNPC_COM3", "ZARNPC_COM4"}) setenv(name, "none", 1);
  HostWirePortsFromEnvironment();
  int far = accept(listener, nullptr, nullptr);
  ASSERT_GE(far, 0);
  SetLine(12, 0x03);
  Send("at\r");
  EXPECT_EQ(Drain(far, 3), "at\r");
  EXPECT_EQ(PortIn(0x2F8 + UART_MSR) & UART_MSR_INPUTS, 0);  // COM2: nothing there
  ScriptPeer mine;
  HostAttachPeer(3, &mine);
  HostClosePorts();
  EXPECT_EQ(mine.closes(), 1);
  HostReset();
  close(far);
  for (const char* name : {"ZARNPC_COM1", "ZARNPC_COM2", "ZARNPC_COM3", "ZARNPC_COM4"}) unsetenv(name);
}

// Every fault of the wiring is said on standard error, and again at the end of the run's log.
TEST_F(Loopback, WiringFaultsAreReportedAndShownAgainAfterTheRun) {
  // A listener whose queue is full: a further connection is never accepted.
  ASSERT_EQ(listen(listener, 0), 0);
  int queued = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(connect(queued, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  int refusing = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in r{};
  r.sin_family = AF_INET;
  r.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(refusing, reinterpret_cast<sockaddr*>(&r), sizeof r), 0);
  socklen_t len = sizeof r;
  getsockname(refusing, reinterpret_cast<sockaddr*>(&r), &len);
  const std::string closedPort = std::to_string(ntohs(r.sin_port));  // bound, not listening

  // Named per process: other runs of the suite may share the temporary folder.
  const std::string dir = ::testing::TempDir() + std::to_string(getpid()) + "_";
  const std::string badScenario = dir + "wiring_bad_scenario.txt";
  FILE* f = fopen(badScenario.c_str(), "w");
  fputs("address=\"\\xZZ\"\n", f);
  fclose(f);
  const std::string fullLog = dir + "wiring_full_log.txt";
  f = fopen(fullLog.c_str(), "w");
  fputs("log=/dev/full\n", f);
  fclose(f);
  struct Case {
    std::string setting, scenario, fault;
  } cases[] = {
      {"tcp:127.0.0.1:" + std::to_string(port), "", "zarnpc: COM1: can't connect to 127.0.0.1:" + std::to_string(port) +
                                                         ": no answer within 3 s"},
      {"tcp:127.0.0.1:" + closedPort, "", "zarnpc: COM1: can't connect to 127.0.0.1:" + closedPort + ": Connection refused"},
      {"tcp:nohostport", "", "zarnpc: COM1: bad setting \"tcp:nohostport\" (tcp:HOST:PORT)"},
      {"/nonexistent/ttyS9", "", "zarnpc: COM1: can't open /nonexistent/ttyS9: No such file or directory"},
      {"sim", badScenario, "zarnpc: simulator: " + badScenario + " line 1: bad value for address: \"\"\\xZZ\"\""},
      {"sim", dir + "no_such_scenario.txt",
       "zarnpc: simulator: cannot read scenario file " + dir + "no_such_scenario.txt: No such file or directory"},
      {"sim", fullLog, "zarnpc: simulator: cannot write log file /dev/full: No space left on device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    HostReset();
    setenv("ZARNPC_COM1", c.setting.c_str(), 1);
    for (const char* name : {"ZARNPC_COM2", "ZARNPC_COM3", "ZARNPC_COM4"}) setenv(name, "none", 1);
    if (c.scenario.empty()) unsetenv("ZARNPC_SIM"); else setenv("ZARNPC_SIM", c.scenario.c_str(), 1);
    ::testing::internal::CaptureStderr();
    HostWirePortsFromEnvironment();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(said, c.fault + "\n");
    // A port that cannot be wired behaves as unwired; the simulator runs on with its defaults.
    EXPECT_EQ(In(UART_MSR) & UART_MSR_INPUTS, c.scenario.empty() ? 0 : UART_MSR_CTS | UART_MSR_DSR);
    HostRun([]() -> uint8_t {
      ConsoleWriteChar('x');
      return 0;
    });
    EXPECT_EQ(HostConsoleLog(), "x" + c.fault + "\n");
  }
  // The scenario is one for every port: its fault is said once.
  for (const char* name : {"ZARNPC_COM1", "ZARNPC_COM2", "ZARNPC_COM3", "ZARNPC_COM4"}) setenv(name, "sim", 1);
  setenv("ZARNPC_SIM", badScenario.c_str(), 1);
  ::testing::internal::CaptureStderr();
  HostWirePortsFromEnvironment();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), cases[4].fault + "\n");
  HostClearFaults();
  for (const char* name : {"ZARNPC_COM1", "ZARNPC_COM2", "ZARNPC_COM3", "ZARNPC_COM4"}) setenv(name, "none", 1);
  HostReset();
  HostWirePortsFromEnvironment();  // the peers made above let go
  for (const char* name : {"ZARNPC_COM1", "ZARNPC_COM2", "ZARNPC_COM3", "ZARNPC_COM4", "ZARNPC_SIM"}) unsetenv(name);
  unlink(badScenario.c_str());
  unlink(fullLog.c_str());
  close(queued);
  close(refusing);
}

TEST(HostOptionsEnvironment, Settings) {
  struct Case {
    const char* timeout;
    const char* clock;
    uint32_t timeoutMs;
    bool wallClock;
    bool fault;       // the time-out setting is said to be wrong
    bool clockFault;  // the clock setting is said to be wrong
  } cases[] = {
      {nullptr, nullptr, 300, true, false, false},
      {"350", "machine", 350, false, false, false},
      {"abc", "wall", 300, true, true, false},
      {"0", "other", 300, true, true, true},
      {"-1", nullptr, 300, true, true, false},
      {"3600001", nullptr, 300, true, true, false},
      {"", nullptr, 300, true, true, false},
      {" 5", nullptr, 300, true, true, false},
      {nullptr, "bogus", 300, true, false, true},
      {nullptr, "", 300, true, false, true},
      {nullptr, "Machine", 300, true, false, true},
  };
  for (const Case& c : cases) {
    if (c.timeout) setenv("ZARNPC_TIMEOUT_MS", c.timeout, 1); else unsetenv("ZARNPC_TIMEOUT_MS");
    if (c.clock) setenv("ZARNPC_CLOCK", c.clock, 1); else unsetenv("ZARNPC_CLOCK");
    ::testing::internal::CaptureStderr();
    HostOptions o = HostOptionsFromEnvironment();
    const std::string said = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(o.timeoutMs, c.timeoutMs) << (c.timeout ? c.timeout : "unset");
    EXPECT_EQ(o.wallClock, c.wallClock) << (c.clock ? c.clock : "unset");
    std::string fault = c.fault ? std::string("zarnpc: ZARNPC_TIMEOUT_MS=\"") + c.timeout +
                                      "\" is not a number of milliseconds from 1 to 3600000; 300 is used\n"
                                : "";
    if (c.clockFault) fault += std::string("zarnpc: ZARNPC_CLOCK=\"") + c.clock + "\" is neither wall nor machine; wall is used\n";
    EXPECT_EQ(said, fault) << (c.timeout ? c.timeout : "unset");
    HostClearFaults();
  }
  unsetenv("ZARNPC_TIMEOUT_MS");
  unsetenv("ZARNPC_CLOCK");
}

TEST(HostClock, ReceiveTimeOutLastsTheConfiguredTime) {
  for (uint32_t ms : {200u, 50u, 1000u}) {
    HostOptions o;
    o.timeoutMs = ms;
    HostReset(o);
    uint64_t start = HostNow();
    for (int i = 0; i < 65535; ++i) {
      DisableInterrupts();
      EnableInterrupts();
    }
    uint64_t took = HostNow() - start;
    EXPECT_NEAR(double(took), ms * 1e6, 65535.0 * 2) << ms;
  }
  HostReset();
}

}  // namespace
