// The TCP client connection on its own: the packets it sends, what it makes of the peer's, its
// time-outs, driven segment by segment with the clock in BIOS ticks.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <tuple>
#include <vector>

#include "pktdrv/ipbytes.h"
#include "pktdrv/tcp.h"
#include "pktdrv/ticks.h"

namespace {

constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kAck = 0x10;

struct Sent {
  uint8_t flags;
  uint32_t seq, ack;
  uint16_t window;
  std::string data;
  bool mssOption;
};

std::vector<Sent> sent;
std::string written, toSend;
bool writeFails;
uint16_t Get16At(const std::vector<uint8_t>& p, size_t i) { return Get16(p.data() + i); }
uint32_t Get32At(const uint8_t* p) { return static_cast<uint32_t>(Get16(p)) << 16 | Get16(p + 2); }

// The TCP checksum over the pseudo-header, as a peer checks it.
uint16_t TcpSum(const uint8_t* ip, uint16_t length) {
  std::vector<uint8_t> pseudo(ip + 12, ip + 20);
  pseudo.insert(pseudo.end(), {0, 6, static_cast<uint8_t>(length >> 8), static_cast<uint8_t>(length)});
  pseudo.insert(pseudo.end(), ip + 20, ip + 20 + length);
  return Checksum(pseudo.data(), static_cast<uint16_t>(pseudo.size()));
}

bool Send(const uint8_t* ip, uint16_t n) {
  if (sent.size() > 100000) {  // a loop without end in the connection: stop here, failed
    ADD_FAILURE() << "sends without end";
    std::abort();
  }
  EXPECT_EQ(Get16(ip + 2), n);
  EXPECT_EQ(Checksum(ip, 20), 0) << "IP header checksum";
  EXPECT_EQ(TcpSum(ip, static_cast<uint16_t>(n - 20)), 0) << "TCP checksum";
  const uint8_t* s = ip + 20;
  const uint16_t offset = static_cast<uint16_t>((s[12] >> 4) * 4);
  sent.push_back({s[13], Get32At(s + 4), Get32At(s + 8), Get16(s + 14),
                  std::string(reinterpret_cast<const char*>(s + offset), n - 20 - offset),
                  offset == 24 && s[20] == 2 && Get16(s + 22) == kTcpMss});
  return true;
}
uint16_t Read(uint32_t offset, uint8_t* to, uint16_t n) {
  EXPECT_LE(offset + n, toSend.size());
  for (uint16_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(toSend[offset + i]);
  return n;
}
bool Write(const uint8_t* p, uint16_t n) {
  if (writeFails) return false;
  written.append(reinterpret_cast<const char*>(p), n);
  return true;
}

const uint8_t kPc[4] = {10, 0, 2, 15}, kHost[4] = {10, 0, 2, 2};
constexpr uint32_t kIss = 0xFFFFFF00, kPeerIss = 5000;  // our numbers wrap past 2^32

class TcpTest : public testing::Test {
 protected:
  Tcp t = {};
  void SetUp() override {
    sent.clear(), written.clear(), writeFails = false;
    t.host = TcpHost{Send, Read, Write};
    for (int i = 0; i < 4; ++i) t.local[i] = kPc[i], t.remote[i] = kHost[i];
    t.localPort = 49152, t.remotePort = 8080, t.iss = kIss;
    t.toSend = static_cast<uint32_t>(toSend.size());
  }
  // A segment from the peer, checksums right unless `bad`.
  void Peer(uint8_t flags, uint32_t seq, uint32_t ack, const std::string& data = "", uint16_t now = 0,
            uint16_t window = 8192, bool bad = false, const std::vector<uint8_t>& options = {}) {
    std::vector<uint8_t> p(40 + options.size() + data.size());
    p[0] = 0x45, p[8] = 64, p[9] = 6;
    Put16(&p[2], static_cast<uint16_t>(p.size()));
    for (int i = 0; i < 4; ++i) p[12 + i] = kHost[i], p[16 + i] = kPc[i];
    Put16(&p[10], Checksum(p.data(), 20));
    uint8_t* s = &p[20];
    Put16(s, 8080), Put16(s + 2, 49152);
    Put16(s + 4, static_cast<uint16_t>(seq >> 16)), Put16(s + 6, static_cast<uint16_t>(seq));
    Put16(s + 8, static_cast<uint16_t>(ack >> 16)), Put16(s + 10, static_cast<uint16_t>(ack));
    s[12] = static_cast<uint8_t>((20 + options.size()) << 2), s[13] = flags;
    Put16(s + 14, window);
    std::copy(options.begin(), options.end(), s + 20);
    std::copy(data.begin(), data.end(), s + 20 + options.size());
    Put16(s + 16, TcpSum(p.data(), static_cast<uint16_t>(p.size() - 20)));
    if (bad) p.back() ^= 1;
    TcpInput(t, p.data(), static_cast<uint16_t>(p.size()), now);
  }
  void Open(uint16_t mss = 1000, uint16_t window = 8192) {
    TcpOpen(t, 0);
    Peer(kSyn | kAck, kPeerIss, kIss + 1, "", 1, window, false, {2, 4, static_cast<uint8_t>(mss >> 8), static_cast<uint8_t>(mss)});
    ASSERT_EQ(t.state, kTcpOpen);
  }
};

TEST_F(TcpTest, SynAnsweredByAResetIsRefusedAndAResetForAnotherSynIsNot) {
  TcpOpen(t, 0);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].flags, kSyn);
  EXPECT_EQ(sent[0].seq, kIss);
  EXPECT_TRUE(sent[0].mssOption);
  Peer(kRst | kAck, 0, kIss + 7);  // not an answer to our SYN
  EXPECT_EQ(t.state, kTcpSynSent);
  Peer(kRst | kAck, 0, kIss + 1);
  EXPECT_EQ(t.state, kTcpRefused);
}

TEST_F(TcpTest, UnansweredSynIsSentSixTimesWithDoublingWaitsThenTimesOut) {
  TcpOpen(t, 0);
  std::vector<uint16_t> at;
  for (uint16_t now = 1; now < 2000 && t.state == kTcpSynSent; ++now) {
    const size_t before = sent.size();
    TcpPoll(t, now);
    if (sent.size() > before) at.push_back(now);
  }
  EXPECT_EQ(at, (std::vector<uint16_t>{18, 54, 126, 270, 414}));
  EXPECT_EQ(t.state, kTcpTimedOut);
  EXPECT_EQ(sent.size(), 6u);
}

// Data only in order: what is out of order is dropped and our acknowledgement sent again, an
// overlap gives only its new part, a bad checksum is ignored; the peer's FIN brings ours (we had
// nothing to send), whose acknowledgement ends it.
TEST_F(TcpTest, TakesDataInOrderAndEndsAfterBothFins) {
  Open();
  EXPECT_EQ(sent.back().flags, kAck);
  EXPECT_EQ(sent.back().ack, kPeerIss + 1);
  EXPECT_EQ(sent.back().window, kTcpWindow);
  const uint32_t d = kPeerIss + 1;
  struct Step {
    uint32_t seq;
    const char* data;
    bool bad;
    uint32_t ackAfter;
  } steps[] = {
      {d, "hello ", false, d + 6},      {d + 12, "later!", false, d + 6},  // out of order
      {d + 6, "world ", true, 0},       // bad checksum: nothing at all
      {d + 3, "lo world ", false, d + 12}, {d + 12, "later!", false, d + 18},
      {d, "hello ", false, d + 18},     // all old: acknowledged again
  };
  for (const Step& s : steps) {
    const size_t before = sent.size();
    Peer(kAck, s.seq, kIss + 1, s.data, 5, 8192, s.bad);
    if (!s.ackAfter) {
      EXPECT_EQ(sent.size(), before) << s.data;
      continue;
    }
    ASSERT_EQ(sent.size(), before + 1) << s.data;
    EXPECT_EQ(sent.back().ack, s.ackAfter) << s.data;
  }
  EXPECT_EQ(written, "hello world later!");
  EXPECT_EQ(t.received, 18u);
  Peer(kFin | kAck, d + 18, kIss + 1);
  ASSERT_GE(sent.size(), 2u);
  EXPECT_EQ(sent.back().flags, kFin | kAck);
  EXPECT_EQ(sent.back().ack, d + 19);
  EXPECT_EQ(t.state, kTcpOpen);
  Peer(kAck, d + 19, kIss + 2);
  EXPECT_EQ(t.state, kTcpDone);
}

TEST_F(TcpTest, ResetInTheWindowEndsItOneOutsideIsIgnored) {
  Open();
  Peer(kRst, kPeerIss + 1 + 100000, 0);
  EXPECT_EQ(t.state, kTcpOpen);
  Peer(kRst, kPeerIss + 1, 0);
  EXPECT_EQ(t.state, kTcpReset);
}

// Our data in segments of the peer's MSS within its window, everything from the oldest byte not
// acknowledged again after a time-out, the FIN with the last data.
TEST_F(TcpTest, SendsWithinTheWindowAndRetransmitsFromTheOldestByte) {
  toSend = std::string(1200, 'x');
  for (size_t i = 0; i < toSend.size(); ++i) toSend[i] = static_cast<char>('a' + i % 26);
  SetUp();
  Open(500, 1000);
  // Each data segment since `from`: its offset in our data, its length, whether the FIN is on it.
  using V = std::vector<std::tuple<uint32_t, size_t, bool>>;
  auto data = [](size_t from) {
    V v;
    for (size_t i = from; i < sent.size(); ++i) {
      if (sent[i].data.empty() && !(sent[i].flags & kFin)) continue;
      const uint32_t offset = sent[i].seq - kIss - 1;
      EXPECT_EQ(sent[i].data, toSend.substr(offset, sent[i].data.size()));
      v.push_back({offset, sent[i].data.size(), (sent[i].flags & kFin) != 0});
    }
    return v;
  };
  EXPECT_EQ(data(0), (V{{0, 500, false}, {500, 500, false}}));
  size_t mark = sent.size();
  Peer(kAck, kPeerIss + 1, kIss + 1 + 500, "", 10, 1000);
  EXPECT_EQ(data(mark), (V{{1000, 200, true}}));
  mark = sent.size();
  TcpPoll(t, 10 + 17);
  EXPECT_EQ(sent.size(), mark);
  TcpPoll(t, 10 + 18);
  EXPECT_EQ(data(mark), (V{{500, 500, false}, {1000, 200, true}}));
  mark = sent.size();
  Peer(kAck, kPeerIss + 1, kIss + 1 + 1201, "", 30, 1000);
  EXPECT_EQ(data(mark), V{});
  EXPECT_EQ(t.state, kTcpOpen);
  Peer(kFin | kAck, kPeerIss + 1, kIss + 1 + 1201, "", 31);
  EXPECT_EQ(t.state, kTcpDone);
  EXPECT_EQ(sent.back().ack, kPeerIss + 2);
  toSend.clear();
}

// A SYN-ACK for another SYN (an old connection's, the peer half-open) gets a reset carrying its
// acknowledgement as our sequence number, so that the peer forgets it and answers our SYN again.
TEST_F(TcpTest, SynAckWithAWrongAckIsReset) {
  TcpOpen(t, 0);
  Peer(kSyn | kAck, kPeerIss, kIss + 77);
  EXPECT_EQ(t.state, kTcpSynSent);
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[1].flags, kRst);
  EXPECT_EQ(sent[1].seq, kIss + 77);
  Peer(kSyn | kAck, kPeerIss, kIss + 1);
  EXPECT_EQ(t.state, kTcpOpen);
}

// A zero window the peer keeps answering is no reason to give up: the probe goes on (its waits
// doubling) until the window opens, however long that takes.
TEST_F(TcpTest, ZeroWindowAnsweredForMinutesIsProbedUntilItOpens) {
  toSend = std::string(100, 'z');
  SetUp();
  Open(1000, 0);
  for (uint16_t now = 2; now < 4000; ++now) {
    const size_t before = sent.size();
    TcpPoll(t, now);
    if (sent.size() > before) Peer(kAck, kPeerIss + 1, kIss + 1, "", now, 0);  // nothing taken
    ASSERT_EQ(t.state, kTcpOpen) << "at tick " << now;
  }
  const size_t mark = sent.size();
  Peer(kAck, kPeerIss + 1, kIss + 1, "", 4000, 8192);
  ASSERT_GT(sent.size(), mark);
  EXPECT_EQ(sent.back().flags & kFin, kFin);
  EXPECT_EQ(sent.back().seq + sent.back().data.size(), kIss + 1 + 100);
  toSend.clear();
}

// However wide the peer's window, no more than kTcpFlight goes before an acknowledgement.
TEST_F(TcpTest, AWideWindowStillSendsOnlyAFewSegmentsAhead) {
  toSend = std::string(20000, 'w');
  SetUp();
  Open(900, 65535);
  auto ahead = [] {
    uint32_t end = 0;
    for (const Sent& s : sent)
      if (!s.data.empty()) end = std::max<uint32_t>(end, s.seq + static_cast<uint32_t>(s.data.size()) - kIss - 1);
    return end;
  };
  EXPECT_EQ(ahead(), kTcpFlight);
  Peer(kAck, kPeerIss + 1, kIss + 1 + 1800, "", 2, 65535);
  EXPECT_EQ(ahead(), 1800u + kTcpFlight);
  toSend.clear();
}

// A peer's MSS option of 0 is taken as none: our data still goes.
TEST_F(TcpTest, PeerMssOfZeroStillSends) {
  toSend = "abc";
  SetUp();
  Open(0, 8192);
  std::string out;
  for (const Sent& s : sent) out += s.data;
  EXPECT_EQ(out, "abc");
  EXPECT_EQ(sent.back().flags & kFin, kFin);
  toSend.clear();
}

// The file written failing ends the connection, and the abandoned connection is reset for the peer.
TEST_F(TcpTest, WriteFailureEndsItAndTheAbortResetsThePeer) {
  Open();
  writeFails = true;
  Peer(kAck, kPeerIss + 1, kIss + 1, "data", 2);
  EXPECT_EQ(t.state, kTcpFileFailed);
  const size_t mark = sent.size();
  TcpAbort(t);
  ASSERT_EQ(sent.size(), mark + 1);
  EXPECT_EQ(sent.back().flags & kRst, kRst);
  EXPECT_EQ(sent.back().seq, kIss + 1);
}

// Data coming every fourth tick across midnight, the time the program's clock (the BIOS's count
// run on past its return to 0): no silence is seen, the connection stays open.
TEST_F(TcpTest, DataAcrossMidnightKeepsItOpen) {
  TickClock clock = {};
  uint32_t bios = 0x1800A0;
  TcpOpen(t, static_cast<uint16_t>(clock.Next(bios)));
  Peer(kSyn | kAck, kPeerIss, kIss + 1, "", static_cast<uint16_t>(clock.Next(++bios)));
  ASSERT_EQ(t.state, kTcpOpen);
  for (uint32_t i = 0; i < 64; ++i) {
    if (++bios == 0x1800B0) bios = 0;
    const uint16_t now = static_cast<uint16_t>(clock.Next(bios));
    if (i % 4 == 0) Peer(kAck, kPeerIss + 1 + i / 4, kIss + 1, "x", now);
    TcpPoll(t, now);
    ASSERT_EQ(t.state, kTcpOpen) << "BIOS count " << bios;
  }
  EXPECT_EQ(written, std::string(16, 'x'));
}

}  // namespace
