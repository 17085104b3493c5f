// The simulator as a dial-in service: after an accepted login its SLIP line carries IP to
// libslirp, reaching only this machine's loopback here. The PC is the test, over TCP.
#include <atomic>

#include "tests/sim/slippc.h"

namespace {

const char kAccount[] = "account=ana:s3creta-palabra\n";

// Echo servers on 127.0.0.1: UDP datagrams back to their sender; TCP connections echoed until
// the peer closes.
class EchoServers {
 public:
  EchoServers() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    udp_ = socket(AF_INET, SOCK_DGRAM, 0);
    tcp_ = socket(AF_INET, SOCK_STREAM, 0);
    bind(udp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    bind(tcp_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    listen(tcp_, 4);
    udpPort_ = PortOf(udp_);
    tcpPort_ = PortOf(tcp_);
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
  static uint16_t PortOf(int fd) {
    sockaddr_in a{};
    socklen_t len = sizeof a;
    getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    return ntohs(a.sin_port);
  }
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

// A datagram to it asks for `count` datagrams of `size` bytes back, a millisecond apart (as a
// download sends faster than a modem line takes), each starting with its number.
class UdpFlood {
 public:
  UdpFlood() {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    fd_ = socket(AF_INET, SOCK_DGRAM, 0);
    bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port_ = ntohs(a.sin_port);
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
  const std::string tail = " for the PC dropped at a full line)";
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
    EXPECT_NE(log.find("ip: session end: the PC's connection closed (1 packets from the PC, 1 to it, 4 dropped, 0 for the PC dropped at a full line)"),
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
  };
  for (const auto& r : refused) {
    std::ofstream(file) << r.text;
    Server bad("raw", true, {"--ip", "loopback", "--accounts", file});
    EXPECT_EQ(bad.port(), 0) << r.error;
    EXPECT_NE(bad.errors().find(r.error), std::string::npos) << bad.errors();
    if (!r.secret.empty()) EXPECT_EQ(bad.errors().find(r.secret), std::string::npos) << bad.errors();
    EXPECT_EQ(bad.errors().find("kkkk"), std::string::npos) << bad.errors();
  }
  std::filesystem::remove(file);
}

}  // namespace
