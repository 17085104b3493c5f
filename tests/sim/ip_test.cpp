// The simulator as a dial-in service: after an accepted login its SLIP line carries IP to
// libslirp, reaching only this machine's loopback here. The PC is the test, over TCP.
#include <fcntl.h>
#include <termios.h>

#include <atomic>

#include "tests/sim/slippc.h"

namespace {

const char kAccount[] = "account=ana:s3creta-palabra\n";

// Echo servers on 127.0.0.1: UDP datagrams back to their sender; TCP connections echoed until
// the peer closes.
class EchoServers {
 public:
  EchoServers() {
    udp_ = LoopbackSocket(SOCK_DGRAM, &udpPort_);
    tcp_ = LoopbackSocket(SOCK_STREAM, &tcpPort_);
    listen(tcp_, 4);
    thread_ = std::thread([this] { Run(); });
  }
  ~EchoServers() {
    stop_ = true;
    thread_.join();
    close(udp_);
    close(tcp_);
  }
  uint16_t udpPort() const { return udpPort_; }
  uint16_t tcpPort() const { return tcpPort_; }

 private:
  void Run() {
    std::vector<int> conns;
    while (!stop_) {
      std::vector<pollfd> fds = {{udp_, POLLIN, 0}, {tcp_, POLLIN, 0}};
      for (int c : conns) fds.push_back({c, POLLIN, 0});
      if (poll(fds.data(), fds.size(), 20) <= 0) continue;
      char buf[65536];
      if (fds[0].revents & POLLIN) {
        sockaddr_in from{};
        socklen_t len = sizeof from;
        ssize_t n = recvfrom(udp_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n > 0) sendto(udp_, buf, static_cast<size_t>(n), 0, reinterpret_cast<sockaddr*>(&from), len);
      }
      if (fds[1].revents & POLLIN) conns.push_back(accept(tcp_, nullptr, nullptr));
      for (size_t i = 2; i < fds.size(); ++i) {
        if (!(fds[i].revents & (POLLIN | POLLHUP))) continue;
        ssize_t n = recv(fds[i].fd, buf, sizeof buf, 0);
        if (n > 0) {
          send(fds[i].fd, buf, static_cast<size_t>(n), MSG_NOSIGNAL);
        } else {
          close(fds[i].fd);
          conns.erase(std::find(conns.begin(), conns.end(), fds[i].fd));
        }
      }
    }
    for (int c : conns) close(c);
  }
  int udp_ = -1, tcp_ = -1;
  uint16_t udpPort_ = 0, tcpPort_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

class IpService : public ::testing::TestWithParam<bool> {};

// Ping the gateway, a UDP datagram and a TCP connection to the loopback echo servers through
// the gateway's address; the line dropped with "+++" and "ath0" ends the IP session.
TEST_P(IpService, PingUdpAndTcpThroughTheGateway) {
  bool cslip = GetParam();
  EchoServers echo;
  Server server("raw", true, {"--ip", "loopback"}, kAccount);
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn line(server.port());
  ASSERT_TRUE(line.ok());
  SlipPc pc(line, cslip);
  EXPECT_EQ(Quote(pc.LogIn("ana", "s3creta-palabra")), Quote("Your address is 10.0.2.15\r\n"));

  IpSeen s;
  pc.Send(IcmpEcho(kPcIp, kGatewayIp, 0x1234, 7, "are you there"));
  ASSERT_TRUE(pc.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoIcmp; }));
  EXPECT_EQ(s.flags, 0);   // echo reply
  EXPECT_EQ(s.src, kGatewayIp);
  EXPECT_EQ(s.dst, kPcIp);
  EXPECT_EQ(s.sport, 0x1234);
  EXPECT_EQ(s.seq, 7u);
  EXPECT_EQ(s.data, "are you there");
  EXPECT_TRUE(s.transportChecksumOk);

  pc.Send(UdpPacket(kPcIp, kGatewayIp, 3000, echo.udpPort(), 9, "datagram"));
  ASSERT_TRUE(pc.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoUdp; }));
  EXPECT_EQ(s.src, kGatewayIp);
  EXPECT_EQ(s.sport, echo.udpPort());
  EXPECT_EQ(s.dport, 3000);
  EXPECT_EQ(s.data, "datagram");
  EXPECT_TRUE(s.transportChecksumOk);

  PcTcp tcp(pc, kGatewayIp, 4000, echo.tcpPort());
  ASSERT_TRUE(tcp.Connect());
  EXPECT_TRUE(tcp.Echo("hello through the modem"));
  EXPECT_TRUE(tcp.Echo(std::string(600, 'z') + "\xC0\xDB end"));   // SLIP's END and ESC inside
  EXPECT_TRUE(tcp.Close());
  if (cslip) {
    EXPECT_GT(pc.received(VjType::kCompressedTcp), 0);   // the server compressed once the PC had
  } else {
    EXPECT_EQ(pc.received(VjType::kCompressedTcp) + pc.received(VjType::kUncompressedTcp), 0);
  }

  line.Escape();
  line.Send("ath0\r");
  line.Until("OK\r\n");
  line.Close();
  EXPECT_EQ(server.WaitExit(), 0);
  std::string log = server.Log();
  EXPECT_NE(log.find("ip: session start, loopback only"), std::string::npos) << log;
  EXPECT_NE(log.find("ip: session end: the call dropped"), std::string::npos) << log;
  EXPECT_EQ(log.find("ip: dropped"), std::string::npos) << log;
  EXPECT_EQ(log.find("s3creta"), std::string::npos) << log;
  EXPECT_EQ(log.find("compresses TCP headers") != std::string::npos, cslip) << log;
}

INSTANTIATE_TEST_SUITE_P(Slip, IpService, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Compressed" : "Plain"; });

// Fragmented packets from the PC, each pattern on a fresh server: the ones that make a whole
// packet are answered once, the rest are given up; the server lives on and answers the next
// ping, also after the time its IP timers run on (a second and a half).
struct FragmentRow {
  const char* name;
  std::vector<std::string> (*frames)();
  bool answered;
  const char* logged;   // a drop the log tells of, if any
};

std::string BigPing(uint16_t ident) { return IcmpEcho(kPcIp, kGatewayIp, ident, 1, std::string(1472, 'f')); }
std::string SmallPing(uint16_t ident) { return IcmpEcho(kPcIp, kGatewayIp, ident, 1, std::string(40, 's')); }
std::string AtOffset(std::string fragment, uint16_t field) {
  Put16(&fragment, 6, field);
  SetIpChecksum(&fragment);
  return fragment;
}

const FragmentRow kFragmentRows[] = {
    {"LoneIcmpAtOffset8", [] { return std::vector<std::string>{IpFragment(SmallPing(1), 8, 40, false)}; }, false, nullptr},
    {"LoneUdpAtOffset1", [] {
       return std::vector<std::string>{IpFragment(UdpPacket(kPcIp, kGatewayIp, 3000, 7, 9, std::string(30, 'u')), 8, 30, false)};
     }, false, nullptr},
    {"LoneTcpAtOffset8", [] {
       TcpFields t;
       t.src = kPcIp, t.dst = kGatewayIp, t.sport = 4000, t.dport = 7, t.flags = kTcpSyn;
       return std::vector<std::string>{IpFragment(TcpPacket(t), 8, 12, false)};
     }, false, nullptr},
    {"FirstOnly", [] { return std::vector<std::string>{IpFragment(BigPing(1), 0, 976, true)}; }, false, nullptr},
    {"MiddleOnly", [] { return std::vector<std::string>{IpFragment(BigPing(1), 488, 488, true)}; }, false, nullptr},
    {"LastOnly", [] { return std::vector<std::string>{IpFragment(BigPing(1), 976, 504, false)}; }, false, nullptr},
    {"InOrder", [] {
       return std::vector<std::string>{IpFragment(BigPing(1), 0, 976, true), IpFragment(BigPing(1), 976, 504, false)};
     }, true, nullptr},
    {"LastFirst", [] {
       return std::vector<std::string>{IpFragment(BigPing(1), 976, 504, false), IpFragment(BigPing(1), 0, 488, true),
                                       IpFragment(BigPing(1), 488, 488, true)};
     }, true, nullptr},
    {"LastRepeatedAfterTheWhole", [] {
       return std::vector<std::string>{IpFragment(BigPing(1), 0, 976, true), IpFragment(BigPing(1), 976, 504, false),
                                       IpFragment(BigPing(1), 976, 504, false)};
     }, true, nullptr},
    {"Duplicated", [] {
       return std::vector<std::string>{IpFragment(BigPing(1), 0, 488, true), IpFragment(BigPing(1), 488, 488, true),
                                       IpFragment(BigPing(1), 488, 488, true), IpFragment(BigPing(1), 976, 504, false)};
     }, true, nullptr},
    {"Overlapping", [] {
       return std::vector<std::string>{IpFragment(BigPing(1), 0, 976, true), IpFragment(BigPing(1), 488, 992, false)};
     }, false, "(overlapping fragments)"},
    {"PastTheLargestPacket", [] {
       return std::vector<std::string>{IpFragment(BigPing(1), 0, 976, true),
                                       AtOffset(IpFragment(BigPing(1), 976, 504, false), 8190)};
     }, false, "(longer than 65535 bytes when whole)"},
    {"ThousandsUnfinished", [] {
       std::vector<std::string> frames;
       for (uint16_t id = 1; id <= 3000; ++id) {
         std::string f = IpFragment(BigPing(1), 0, 976, true);
         Put16(&f, 4, id);
         SetIpChecksum(&f);
         frames.push_back(f);
       }
       return frames;
     }, false, "(too many unfinished packets)"},
};

void PrintTo(const FragmentRow& row, std::ostream* os) { *os << row.name; }

class IpFragments : public ::testing::TestWithParam<FragmentRow> {};

TEST_P(IpFragments, WholePacketsAreAnsweredTheRestGivenUp) {
  const FragmentRow& row = GetParam();
  Server server("raw", true, {"--ip", "loopback"}, kAccount);
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn line(server.port());
  SlipPc pc(line, false);
  pc.LogIn("ana", "s3creta-palabra");
  for (const auto& frame : row.frames()) pc.Send(frame);
  auto ping = [](uint16_t ident) { return [ident](const IpSeen& x) { return x.proto == kIpProtoIcmp && x.sport == ident; }; };
  IpSeen s;
  if (row.answered) {
    ASSERT_TRUE(pc.Receive(&s, ping(1)));
    EXPECT_TRUE(s.data == std::string(1472, 'f')) << s.data.size() << " bytes";
  }
  EXPECT_FALSE(pc.Receive(&s, ping(1), 1500));   // never answered (again)
  pc.Send(SmallPing(2));
  EXPECT_TRUE(pc.Receive(&s, ping(2)));
  line.Close();
  EXPECT_EQ(server.WaitExit(), 0);
  if (row.logged) EXPECT_NE(server.Log().find(row.logged), std::string::npos) << server.Log();
}

INSTANTIATE_TEST_SUITE_P(Patterns, IpFragments, ::testing::ValuesIn(kFragmentRows),
                         [](const auto& info) { return std::string(info.param.name); });


// A datagram to it asks for `count` datagrams of `size` bytes back, a millisecond apart (as a
// download sends faster than a modem line takes), each starting with its number.
class UdpFlood {
 public:
  UdpFlood() {
    fd_ = LoopbackSocket(SOCK_DGRAM, &port_);
    thread_ = std::thread([this] {
      char buf[64] = {};
      sockaddr_in from{};
      socklen_t len = sizeof from;
      ssize_t n = recvfrom(fd_, buf, sizeof buf - 1, 0, reinterpret_cast<sockaddr*>(&from), &len);
      int count = 0, size = 0;
      if (n <= 0 || sscanf(buf, "%d %d", &count, &size) != 2) return;
      for (int i = 0; i < count; ++i) {
        std::string d = std::to_string(i) + " ";
        d.resize(static_cast<size_t>(size), 'x');
        sendto(fd_, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
        usleep(1000);
      }
    });
  }
  ~UdpFlood() {
    shutdown(fd_, SHUT_RDWR);
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  uint16_t port_ = 0;
  std::thread thread_;
};

// What the line cannot take waits as whole packets, two seconds of the line at most; beyond
// that whole packets are dropped and counted, and every frame the PC gets holds a whole packet.
TEST(IpLine, PacketsBeyondAFullLineAreDroppedWholeAndCounted) {
  const int kSent = 160;   // 900-byte datagrams: about 150 KB, three seconds at 20 us a byte
  UdpFlood flood;
  Server server("raw", true, {"--ip", "loopback"}, std::string(kAccount) + "trickle_us=20\n");
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn line(server.port());
  SlipPc pc(line, false);
  pc.LogIn("ana", "s3creta-palabra");
  pc.Send(UdpPacket(kPcIp, kGatewayIp, 3000, flood.port(), 1, std::to_string(kSent) + " 900"));
  IpSeen s;
  int received = 0, last = -1;
  bool inOrder = true;
  while (pc.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoUdp; }, 1500)) {
    ++received;
    EXPECT_EQ(s.data.size(), 900u);
    EXPECT_TRUE(s.transportChecksumOk);
    int n = atoi(s.data.c_str());
    inOrder = inOrder && n > last;
    last = n;
  }
  EXPECT_TRUE(inOrder);
  EXPECT_EQ(pc.ignored(), 0);   // no packet cut short
  line.Close();
  EXPECT_EQ(server.WaitExit(), 0);
  std::string log = server.Log();
  const std::string tail = " for the PC dropped at a full line,";
  size_t at = log.find(tail);
  ASSERT_NE(at, std::string::npos) << log;
  int dropped = atoi(log.substr(log.rfind(", ", at) + 2).c_str());
  EXPECT_GT(dropped, 0) << log;
  EXPECT_LT(received, kSent);
  EXPECT_EQ(received + dropped, kSent) << log;
  EXPECT_NE(log.find("packets from the PC, " + std::to_string(received) + " to it,"), std::string::npos) << log;
}

// Who reaches what: nothing past the gateway with loopback only, nothing from another address,
// no frame with broken framing; no IP before a login (a modem that starts in a call); the
// connection closing ends the session.
TEST(IpAccess, OnlyTheGatewayAndOnlyAfterALogin) {
  {
    Server server("raw", true, {"--ip", "loopback"}, kAccount);
    ASSERT_GT(server.port(), 0) << server.errors();
    Conn line(server.port());
    SlipPc pc(line, false);
    pc.LogIn("ana", "s3creta-palabra");
    IpSeen s;
    auto icmp = [](const IpSeen& x) { return x.proto == kIpProtoIcmp; };
    pc.Send(IcmpEcho(kPcIp, IpFromText("192.0.2.1"), 1, 1, "out"));
    pc.Send(IcmpEcho(kPcIp, IpFromText("10.0.2.3"), 1, 2, "name server"));
    pc.Send(IcmpEcho(IpFromText("10.0.2.16"), kGatewayIp, 1, 3, "not the PC"));
    line.Send("\xC0\xDB\x01" + IcmpEcho(kPcIp, kGatewayIp, 1, 5, "bad escape").substr(1) + "\xC0");
    pc.Send(IcmpEcho(kPcIp, kGatewayIp, 1, 4, "in"));
    ASSERT_TRUE(pc.Receive(&s, icmp));
    EXPECT_EQ(s.seq, 4u);   // the only one answered
    EXPECT_FALSE(pc.Receive(&s, icmp, 300));
    line.Close();
    EXPECT_EQ(server.WaitExit(), 0);
    std::string log = server.Log();
    EXPECT_NE(log.find("ip: dropped from the PC: destination 192.0.2.1 (loopback only)"), std::string::npos) << log;
    EXPECT_NE(log.find("ip: dropped from the PC: destination 10.0.2.3 (loopback only)"), std::string::npos) << log;
    EXPECT_NE(log.find("ip: dropped from the PC: source 10.0.2.16 is not the PC's"), std::string::npos) << log;
    EXPECT_NE(log.find("ip: dropped from the PC: a frame lost or broken on the line"), std::string::npos) << log;
    EXPECT_NE(log.find("ip: session end: the PC's connection closed (1 packets from the PC, 1 to it, 4 dropped, 0 for the PC dropped at a full line,"),
              std::string::npos) << log;
  }
  {
    Server server("raw", true, {"--ip", "loopback"}, std::string(kAccount) + "start=data\n");
    ASSERT_GT(server.port(), 0) << server.errors();
    Conn line(server.port());
    SlipPc pc(line, false);
    pc.Send(IcmpEcho(kPcIp, kGatewayIp, 1, 1, "no login"));
    IpSeen s;
    EXPECT_FALSE(pc.Receive(&s, [](const IpSeen&) { return true; }, 500));
    line.Close();
    EXPECT_EQ(server.WaitExit(), 0);
    std::string log = server.Log();
    EXPECT_NE(log.find("slip frame"), std::string::npos) << log;
    EXPECT_EQ(log.find("ip: session start"), std::string::npos) << log;
  }
}

// The IP side belongs to the line whose login opened it. A logs in (and answers "slip", or not
// yet) and goes away; B, on the next connection or the next opening of the pty, finds the modem
// idle in command mode: its frames reach nobody, and only a login of its own opens the network.
TEST(IpAccess, ALoginsReachEndsWithItsLine) {
  const struct { const char* name; bool pty, slip; } rows[] = {
      {"tcp, in slip", false, true}, {"tcp, before slip", false, false},
      {"pty, in slip", true, true}, {"pty, before slip", true, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    uint16_t port = 0;
    int listener = LoopbackSocket(SOCK_DGRAM, &port);
    ASSERT_NE(port, 0);
    auto heard = [&](int ms) {
      pollfd p{listener, POLLIN, 0};
      if (poll(&p, 1, ms) <= 0) return std::string();
      char buf[512];
      ssize_t n = recv(listener, buf, sizeof buf, 0);
      return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
    };

    std::vector<std::string> options = {"--ip", "loopback"};
    if (row.pty) options.push_back("--pty");
    Server server(row.pty ? "" : "raw", false, options, kAccount);
    ASSERT_TRUE(row.pty ? server.firstLine().rfind("pty ", 0) == 0 : server.port() > 0) << server.errors();
    auto open = [&] {
      if (!row.pty) return std::make_unique<Conn>(server.port());
      int fd = ::open(server.firstLine().substr(4).c_str(), O_RDWR | O_NOCTTY);
      termios t{};
      tcgetattr(fd, &t);
      cfmakeraw(&t);
      tcsetattr(fd, TCSANOW, &t);
      return std::make_unique<Conn>(Conn::Fd{fd});
    };
    {
      auto lineA = open();
      SlipPc a(*lineA, false);
      if (row.slip) {
        ASSERT_EQ(Quote(a.LogIn("ana", "s3creta-palabra")), Quote("Your address is 10.0.2.15\r\n"));
        a.Send(UdpPacket(kPcIp, kGatewayIp, 3000, port, 1, "from A"));
        EXPECT_EQ(heard(5000), "from A");
      } else {
        lineA->Send("atd1\r");
        lineA->Until("CONNECT");
        lineA->Send("\rana\r");
        lineA->Until("paso: ");
        lineA->Send("s3creta-palabra\r");
        lineA->Until(")? ... ");
      }
    }   // A goes away: B comes once the server has seen it go (a pty has no other sign of it)
    for (int i = 0; i < 500 && server.Log().find("call down: the line went away") == std::string::npos; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    {
      auto lineB = open();
      SlipPc b(*lineB, false);
      b.Send(UdpPacket(kPcIp, kGatewayIp, 3001, port, 2, "from B"));
      lineB->Send("slip\r");
      b.Send(UdpPacket(kPcIp, kGatewayIp, 3001, port, 3, "from B"));
      EXPECT_EQ(heard(700), "");
      lineB->Send("\rat\r");
      EXPECT_NE(lineB->Until("OK\r\n").find("OK\r\n"), std::string::npos);   // idle, in command mode
      // B's own login opens the network for B.
      EXPECT_EQ(Quote(b.LogIn("ana", "s3creta-palabra")), Quote("Your address is 10.0.2.15\r\n"));
      b.Send(UdpPacket(kPcIp, kGatewayIp, 3001, port, 4, "B logged in"));
      EXPECT_EQ(heard(5000), "B logged in");
    }
    EXPECT_EQ(server.Terminate(), 0);
    std::string log = server.Log();
    EXPECT_NE(log.find("the line went away during a call with a login to the IP side: dropped as DTR (&D2)"),
              std::string::npos) << log;
    EXPECT_NE(log.find("call down: the line went away"), std::string::npos) << log;
    EXPECT_EQ(log.find("ip: session start", log.find("call down: the line went away")),
              log.rfind("ip: session start")) << log;   // one session after A's: B's own
    close(listener);
  }
}

// A PC that sends nothing but packets it may not send is told of in the log by a count past the
// first hundred, so that a flood cannot fill the disk.
TEST(IpAccess, AFloodOfRefusedPacketsIsCountedNotLogged) {
  Server server("raw", true, {"--ip", "loopback"}, kAccount);
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn line(server.port());
  SlipPc pc(line, false);
  pc.LogIn("ana", "s3creta-palabra");
  std::string flood;
  for (int i = 0; i < 300; ++i) flood += SlipEncode(IcmpEcho(kPcIp, IpFromText("192.0.2.1"), 1, static_cast<uint16_t>(i), "x"));
  line.Send(flood);
  pc.Send(IcmpEcho(kPcIp, kGatewayIp, 1, 999, "in"));
  IpSeen s;
  ASSERT_TRUE(pc.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoIcmp; }));
  EXPECT_EQ(s.seq, 999u);
  line.Close();
  EXPECT_EQ(server.WaitExit(), 0);
  std::string log = server.Log();
  size_t lines = 0;
  for (size_t at = 0; (at = log.find("ip: dropped from the PC:", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, 100u);
  EXPECT_NE(log.find("ip: further drops from the PC only counted, at the session end"), std::string::npos) << log;
  EXPECT_NE(log.find(", 300 dropped,"), std::string::npos) << log;
}

// No built-in password opens the IP side: the accounts come from the scenario or a file.
TEST(IpAccess, AccountsComeFromTheScenarioOrAFile) {
  Server none("raw", true, {"--ip", "loopback"});
  EXPECT_EQ(none.port(), 0);
  EXPECT_NE(none.errors().find("--ip needs an account"), std::string::npos) << none.errors();

  std::string file = std::filesystem::temp_directory_path() / ("zarnsim-accounts-" + std::to_string(getpid()));
  std::ofstream(file) << "# dial-in users\n\nluis:otra-clave\n";
  {
    Server server("raw", true, {"--ip", "loopback", "--accounts", file});
    ASSERT_GT(server.port(), 0) << server.errors();
    Conn line(server.port());
    SlipPc pc(line, false);
    line.Send("atd1\r");
    line.Until("CONNECT 2400\r\n");
    line.Send("\r");
    line.Until("Usuario: ");
    line.Send("demo\r");
    line.Until("paso: ");
    line.Send("zarn\r");
    EXPECT_EQ(Quote(line.Until("Usuario: ")), Quote("\r\nLogin incorrecto\r\n\r\nUsuario: "));
    line.Send("luis\r");
    line.Until("paso: ");
    line.Send("otra-clave\r");
    EXPECT_NE(line.Until(")? ... ").find(")? ... "), std::string::npos);
    line.Close();
    EXPECT_EQ(server.WaitExit(), 0);
    EXPECT_EQ(server.Log().find("otra-clave"), std::string::npos);
  }
  // Refused files: the report names the line, never its password.
  const std::string longSecret = "luis:" + std::string(1100, 'k') + ":clave-larga";
  const struct { std::string text, secret, error; } refused[] = {
      {"luis\n", "", "line 1: account needs user:password"},
      {"ana:uno\nluis=clave-mala\n", "clave-mala", "line 2: account needs user:password"},
      {"\"ana:sin\\q-fin\"\n", "sin", "line 1: bad value for account\n"},
      {"# accounts\n" + longSecret + "\n", "clave-larga", "line 2: longer than 1023 bytes"},
      {longSecret, "clave-larga", "line 1: longer than 1023 bytes"},
      {"luis:" + std::string(256, 'k') + "\n", "", "line 1: account longer than the server holds (255 bytes"},
      {std::string(3000, '#') + "\n" + std::string(70000, '\n'), "", ": longer than 65536 bytes"},
  };
  for (const auto& r : refused) {
    std::ofstream(file) << r.text;
    Server bad("raw", true, {"--ip", "loopback", "--accounts", file});
    EXPECT_EQ(bad.port(), 0) << r.error;
    EXPECT_NE(bad.errors().find(r.error), std::string::npos) << bad.errors();
    if (!r.secret.empty()) EXPECT_EQ(bad.errors().find(r.secret), std::string::npos) << bad.errors();
    EXPECT_EQ(bad.errors().find("kkkk"), std::string::npos) << bad.errors();
  }
  // A file without end is read no further than a scenario file is.
  Server endless("raw", true, {"--ip", "loopback", "--accounts", "/dev/zero"});
  EXPECT_EQ(endless.WaitExit(), 1);
  EXPECT_NE(endless.errors().find("cannot read /dev/zero: longer than 65536 bytes"), std::string::npos)
      << endless.errors();
  std::filesystem::remove(file);
}

// Two callers online at once, each on a line with its own login and IP session: TCP data both
// ways correct on both, interleaved; one caller leaving ends its own session only.
TEST(IpLines, TwoCallersOnlineAtOnceAndOneLeaves) {
  EchoServers echo;
  Server server("raw", false, {"--ip", "loopback", "--lines", "2"},   // one user plays both callers
                std::string(kAccount) + "account=luis:otra-clave\nlines_per_user=2\n");
  ASSERT_GT(server.port(), 0) << server.errors();
  auto lineA = std::make_unique<Conn>(server.port());
  Conn lineB(server.port());
  auto pcA = std::make_unique<SlipPc>(*lineA, false);
  SlipPc pcB(lineB, true);
  EXPECT_EQ(Quote(pcA->LogIn("ana", "s3creta-palabra")), Quote("Your address is 10.0.2.15\r\n"));
  EXPECT_EQ(Quote(pcB.LogIn("luis", "otra-clave")), Quote("Your address is 10.0.2.15\r\n"));
  auto tcpA = std::make_unique<PcTcp>(*pcA, kGatewayIp, 4000, echo.tcpPort());
  PcTcp tcpB(pcB, kGatewayIp, 4000, echo.tcpPort());   // the same port: each line is its own network
  ASSERT_TRUE(tcpA->Connect());
  ASSERT_TRUE(tcpB.Connect());
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(tcpA->Echo(std::string(700, static_cast<char>('a' + i)))) << i;
    EXPECT_TRUE(tcpB.Echo(std::string(500, static_cast<char>('A' + i)) + "\xC0\xDB")) << i;
  }
  tcpA.reset();
  pcA.reset();
  lineA.reset();   // caller A hangs up in the middle of its TCP connection
  IpSeen s;
  pcB.Send(IcmpEcho(kPcIp, kGatewayIp, 1, 9, "still there"));
  ASSERT_TRUE(pcB.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoIcmp; }));
  EXPECT_EQ(s.data, "still there");
  EXPECT_TRUE(tcpB.Echo("after the other left"));
  EXPECT_TRUE(tcpB.Close());
  EXPECT_EQ(server.Terminate(), 0);
  std::string log = server.Log();
  size_t endA = log.find(" conn1 call down: the line went away"), endB = log.find(" conn2 ip: session end");
  EXPECT_NE(endA, std::string::npos) << log;
  EXPECT_NE(endB, std::string::npos) << log;
  EXPECT_GT(endB, log.find(" conn1 ip: session end")) << log;   // B's session outlived A's
  EXPECT_EQ(log.find("s3creta"), std::string::npos) << log;
  EXPECT_EQ(log.find("otra-clave"), std::string::npos) << log;
}

// A datagram that reached `fd` within `ms`: its text, and its sender's port in `*from`.
std::string ReceiveUdp(int fd, int ms, uint16_t* from) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, ms) <= 0) return "";
  char buf[2048];
  sockaddr_in a{};
  socklen_t len = sizeof a;
  ssize_t n = recvfrom(fd, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&a), &len);
  *from = ntohs(a.sin_port);
  return n > 0 ? std::string(buf, static_cast<size_t>(n)) : "";
}

// No session reaches a socket the simulator itself holds: not its listening port (which would
// take the bank's lines from the inside), nor another caller's host socket (which would land in
// that caller's session). Each packet refused is counted in the session-end line.
TEST(IpReach, NoSessionReachesTheSimulatorsOwnSockets) {
  uint16_t port = 0;
  int far = LoopbackSocket(SOCK_DGRAM, &port);
  Server server("raw", false, {"--ip", "loopback", "--lines", "2"},
                std::string(kAccount) + "lines_per_user=2\n");   // one user plays both callers
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn lineA(server.port()), lineB(server.port());
  SlipPc pcA(lineA, false), pcB(lineB, false);
  pcA.LogIn("ana", "s3creta-palabra");
  pcB.LogIn("ana", "s3creta-palabra");
  IpSeen s;
  TcpFields syn;
  syn.src = kPcIp;
  syn.dst = kGatewayIp;
  syn.sport = 4000;
  syn.dport = static_cast<uint16_t>(server.port());
  syn.flags = kTcpSyn;
  pcA.Send(TcpPacket(syn));
  EXPECT_FALSE(pcA.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoTcp; }, 500));   // it never left
  pcA.Send(UdpPacket(kPcIp, kGatewayIp, 3000, port, 1, "from A"));
  uint16_t socketA = 0;
  ASSERT_EQ(ReceiveUdp(far, 5000, &socketA), "from A");   // A's host socket, on socketA
  pcB.Send(UdpPacket(kPcIp, kGatewayIp, 3000, socketA, 2, "into A's session"));
  EXPECT_FALSE(pcA.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoUdp; }, 500));
  pcB.Send(IcmpEcho(kPcIp, kGatewayIp, 1, 1, "B still served"));
  EXPECT_TRUE(pcB.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoIcmp; }));
  lineA.Close();
  lineB.Close();
  EXPECT_EQ(server.Terminate(), 0);
  std::string log = server.Log();
  EXPECT_EQ(log.find("conn3"), std::string::npos) << log;   // the SYN made no connection of its own
  EXPECT_NE(log.find("conn1 ip: dropped from the PC: TCP to port " + std::to_string(server.port()) +
                     ", the simulator's own"), std::string::npos) << log;
  EXPECT_NE(log.find("conn2 ip: dropped from the PC: UDP to port " + std::to_string(socketA) +
                     ", the simulator's own"), std::string::npos) << log;
  for (const char* conn : {"conn1", "conn2"}) {
    size_t end = log.find(std::string(conn) + " ip: session end");
    ASSERT_NE(end, std::string::npos) << log;
    EXPECT_NE(log.find(", 1 for the simulator's own sockets refused,", end), std::string::npos) << log;
  }
  close(far);
}

// A session holds at most 32 host sockets: UDP from 40 ports of the PC opens 32 flows, the rest
// are refused and counted; the flows it has keep working, and another caller's new flow is
// served.
TEST(IpReach, ASessionsHostSocketsAreBounded) {
  uint16_t port = 0;
  int far = LoopbackSocket(SOCK_DGRAM, &port);
  Server server("raw", false, {"--ip", "loopback", "--lines", "2"},
                std::string(kAccount) + "lines_per_user=2\n");   // one user plays both callers
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn lineA(server.port()), lineB(server.port());
  SlipPc pcA(lineA, false), pcB(lineB, false);
  pcA.LogIn("ana", "s3creta-palabra");
  pcB.LogIn("ana", "s3creta-palabra");
  for (uint16_t i = 0; i < 40; ++i) pcA.Send(UdpPacket(kPcIp, kGatewayIp, static_cast<uint16_t>(5000 + i), port, i, "flow"));
  int reached = 0;
  uint16_t from = 0;
  while (ReceiveUdp(far, 1000, &from) == "flow") ++reached;
  EXPECT_EQ(reached, 32);
  pcA.Send(UdpPacket(kPcIp, kGatewayIp, 5000, port, 99, "old flow"));
  EXPECT_EQ(ReceiveUdp(far, 5000, &from), "old flow");
  pcB.Send(UdpPacket(kPcIp, kGatewayIp, 7000, port, 1, "B's flow"));
  EXPECT_EQ(ReceiveUdp(far, 5000, &from), "B's flow");
  lineA.Close();
  lineB.Close();
  EXPECT_EQ(server.Terminate(), 0);
  std::string log = server.Log();
  size_t end = log.find("conn1 ip: session end");
  ASSERT_NE(end, std::string::npos) << log;
  EXPECT_NE(log.find(", 8 past the bound of 32 host sockets refused)", end), std::string::npos) << log;
  close(far);
}

}  // namespace
