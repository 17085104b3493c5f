// What the IP side hands the PC arrives whole or is counted as dropped, and a download goes on to
// its end: after the PC half-closes its TCP connection, and when the caller stops reading.
#include <fcntl.h>

#include <atomic>
#include <mutex>

#include "tests/sim/slippc.h"

namespace {

const char kAccount[] = "account=ana:s3creta-palabra\n";

// A TCP server on 127.0.0.1 for one connection: sends `down` while it reads what the peer
// sends, until the peer has closed its side and `down` is all sent; then closes.
class Exchange {
 public:
  explicit Exchange(std::string down) : down_(std::move(down)) {
    fd_ = LoopbackSocket(SOCK_STREAM, &port_);
    listen(fd_, 1);
    thread_ = std::thread([this] { Run(); });
  }
  ~Exchange() {
    stop_ = true;
    thread_.join();
    close(fd_);
  }
  uint16_t port() const { return port_; }
  // What came from the peer, once it has closed its side.
  std::string received() {
    std::lock_guard<std::mutex> hold(mutex_);
    return up_;
  }

 private:
  void Run() {
    int c = -1;
    size_t sent = 0;
    bool eof = false;
    while (!stop_ && !(eof && sent == down_.size())) {
      pollfd p{c >= 0 ? c : fd_, static_cast<short>(POLLIN | (c >= 0 && sent < down_.size() ? POLLOUT : 0)), 0};
      if (poll(&p, 1, 20) <= 0) continue;
      if (c < 0) {
        c = accept(fd_, nullptr, nullptr);
        if (c >= 0) fcntl(c, F_SETFL, O_NONBLOCK);
        continue;
      }
      if ((p.revents & POLLOUT) && sent < down_.size()) {
        ssize_t n = send(c, down_.data() + sent, down_.size() - sent, MSG_NOSIGNAL);
        if (n > 0) sent += static_cast<size_t>(n);
      }
      if (p.revents & (POLLIN | POLLHUP)) {
        char buf[8192];
        ssize_t n = recv(c, buf, sizeof buf, 0);
        std::lock_guard<std::mutex> hold(mutex_);
        if (n > 0) up_.append(buf, static_cast<size_t>(n));
        if (n == 0) eof = true;
      }
    }
    if (c >= 0) close(c);
  }
  std::string down_, up_;
  std::mutex mutex_;
  int fd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

std::string Pattern(size_t size, int seed) {
  std::string s(size, '\0');
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 1;
  for (char& c : s) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return s;
}

struct HalfCloseRow {
  const char* name;
  bool cslip;
  int trickleUs;   // 0: an unpaced line
  bool allAtOnce;  // the whole upload and the FIN sent at once, not four segments at a time
};

class IpHalfClose : public ::testing::TestWithParam<HalfCloseRow> {};

// The PC sends 16 KB up (four segments at a time, or all at once) and then its FIN while the
// server sends it 32 KB; the PC offers a fixed 8 KB window and acknowledges every segment at
// once. The whole download arrives, then the server's FIN, on a paced and an unpaced line, plain
// and compressed.
TEST_P(IpHalfClose, TheDownloadGoesOnToItsEnd) {
  const HalfCloseRow& row = GetParam();
  const std::string up = Pattern(16 * 1024, 1), down = Pattern(32 * 1024, 2);
  Exchange far(down);
  std::string scenario = kAccount;
  if (row.trickleUs) scenario += "trickle_us=" + std::to_string(row.trickleUs) + "\nconnect= 38400\n";
  Server server("raw", true, {"--ip", "loopback"}, scenario);
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn line(server.port());
  SlipPc pc(line, row.cslip);
  ASSERT_EQ(Quote(pc.LogIn("ana", "s3creta-palabra")), Quote("Your address is 10.0.2.15\r\n"));
  PcTcp tcp(pc, kGatewayIp, 4100, far.port(), 966);
  tcp.SetWindow(8192);
  ASSERT_TRUE(tcp.Connect());
  std::string got = tcp.SendHalfCloseAndReceive(up, row.allAtOnce ? static_cast<uint32_t>(up.size()) + 1 : 4 * 966);
  EXPECT_EQ(got.size(), down.size());
  EXPECT_TRUE(got == down);
  EXPECT_TRUE(far.received() == up) << far.received().size();
  line.Close();
  EXPECT_EQ(server.WaitExit(), 0);
  EXPECT_NE(server.Log().find("0 dropped, 0 for the PC dropped at a full line"), std::string::npos) << server.Log();
}

const HalfCloseRow kHalfCloseRows[] = {
    {"PacedPlain", false, 260, false},
    {"PacedPlainAllAtOnce", false, 260, true},
    {"PacedCompressed", true, 260, false},
    {"UnpacedPlain", false, 0, false},
    {"UnpacedPlainAllAtOnce", false, 0, true},
    {"UnpacedCompressed", true, 0, false},
};
INSTANTIATE_TEST_SUITE_P(Lines, IpHalfClose, ::testing::ValuesIn(kHalfCloseRows),
                         [](const auto& info) { return info.param.name; });

// The count in the session-end line of `log` of packets for the PC dropped at a full line; -1
// when there is none.
int DroppedForThePc(const std::string& log) {
  const std::string tail = " for the PC dropped at a full line";
  size_t at = log.find(tail);
  if (at == std::string::npos) return -1;
  return atoi(log.substr(log.rfind(", ", at) + 2).c_str());
}

struct UnreadRow {
  const char* name;
  const char* scenario;
};

class IpUnreadLine : public ::testing::TestWithParam<UnreadRow> {};

// A caller with a small receive buffer that reads nothing while it sends a flood of pings: what
// its line cannot hold is dropped as whole packets and counted, never cut, whether the line
// takes bytes as fast as they come or at a microsecond a byte.
TEST_P(IpUnreadLine, RepliesArriveWholeOrAreCounted) {
  const int kPings = 6000;
  Server server("raw", true, {"--ip", "loopback"}, std::string(kAccount) + GetParam().scenario);
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn line(server.port(), 4096);
  SlipPc pc(line, false);
  ASSERT_EQ(Quote(pc.LogIn("ana", "s3creta-palabra")), Quote("Your address is 10.0.2.15\r\n"));
  for (int i = 0; i < kPings; ++i) {
    pc.Send(IcmpEcho(kPcIp, kGatewayIp, 0x2525, static_cast<uint16_t>(i), std::string(900, 'e')));
  }
  line.Quiet(4000);
  int whole = 0;
  IpSeen s;
  while (pc.Receive(&s, [](const IpSeen& x) { return x.proto == kIpProtoIcmp; }, 1500)) {
    EXPECT_EQ(s.data.size(), 900u);
    EXPECT_TRUE(s.transportChecksumOk);
    ++whole;
  }
  int frames = 0;
  for (VjType t : {VjType::kIp, VjType::kUncompressedTcp, VjType::kCompressedTcp, VjType::kError}) {
    frames += pc.received(t);
  }
  EXPECT_EQ(frames, whole);   // no frame cut, none run into the next
  line.Close();
  EXPECT_EQ(server.WaitExit(), 0);
  std::string log = server.Log();
  int dropped = DroppedForThePc(log);
  EXPECT_GT(dropped, 0) << log;
  EXPECT_EQ(whole + dropped, kPings) << log;
}

const UnreadRow kUnreadRows[] = {
    {"Unpaced", ""},
    {"MicrosecondAByte", "trickle_us=1\n"},
};
INSTANTIATE_TEST_SUITE_P(Lines, IpUnreadLine, ::testing::ValuesIn(kUnreadRows),
                         [](const auto& info) { return info.param.name; });

// SIGHUP in the middle of a transfer stops the program as SIGTERM does: exit 0, and the IP
// session's end in the log with its counts.
TEST(IpStop, AHangupMidTransferEndsTheSessionInTheLog) {
  Server server("raw", false, {"--ip", "loopback"}, kAccount);
  ASSERT_GT(server.port(), 0) << server.errors();
  Conn line(server.port(), 4096);
  SlipPc pc(line, true);
  ASSERT_EQ(Quote(pc.LogIn("ana", "s3creta-palabra")), Quote("Your address is 10.0.2.15\r\n"));
  for (int i = 0; i < 200; ++i) {
    pc.Send(IcmpEcho(kPcIp, kGatewayIp, 0x2525, static_cast<uint16_t>(i), std::string(900, 'e')));
  }
  kill(server.pid(), SIGHUP);
  EXPECT_EQ(server.WaitExit(), 0);
  const std::string log = server.Log();
  EXPECT_NE(log.find("ip: session end: the simulator stopped (200 packets from the PC, "), std::string::npos) << log;
}

}  // namespace
