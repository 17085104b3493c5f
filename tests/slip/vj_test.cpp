// Van Jacobson header compression: what each kind of change to a connection's headers becomes
// on the line, and that the receiving side rebuilds every packet byte for byte.
#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "sim/slipstrings.h"
#include "tests/sim/ippc.h"

namespace {

TcpFields Base() {
  TcpFields t;
  t.src = IpFromText("10.0.2.15");
  t.dst = IpFromText("10.0.2.2");
  t.sport = 1025;
  t.dport = 23;
  t.seq = 1000;
  t.ack = 5000;
  t.id = 100;
  t.data = "abcd";
  return t;
}

std::string Hex(const std::string& s) {
  std::string out;
  char b[4];
  for (unsigned char c : s) { snprintf(b, sizeof b, "%02X ", c); out += b; }
  return out;
}

struct Step {
  const char* what;
  std::function<void(TcpFields&)> change;   // applied to the previous packet's fields
  std::string header;   // the frame without the data: its bytes in hex, "" when sent whole
  char kind;            // 'U' uncompressed TCP, 'C' compressed, 'I' plain IP
};

// The checksum bytes of a compressed header are the packet's own; "cc cc" stands for them.
std::string Expected(const std::string& pattern, const std::string& packet) {
  std::string out = pattern;
  size_t at = out.find("cc cc ");
  if (at != std::string::npos) {
    std::string sum = Hex(packet.substr(36, 2));
    for (auto& c : sum) c = static_cast<char>(toupper(c));
    out.replace(at, 6, sum);
  }
  return out;
}

TEST(Vj, EachChangeOfAConnectionOnTheLine) {
  // Previous data length 4 unless a row says otherwise (the acks and windows move on bare acks);
  // the id rises by one.
  auto next = [](TcpFields& t) { t.seq += static_cast<uint32_t>(t.data.size()); ++t.id; };
  const Step steps[] = {
      {"first packet: sent whole in slot 0", [](TcpFields&) {}, "", 'U'},
      {"one-way data: the special case, three bytes", next, "8F cc cc ", 'C'},
      {"echoed data: sequence and ack by the data length", [&](TcpFields& t) { next(t); t.ack += 4; }, "8B cc cc ", 'C'},
      {"the same data again, the ack moved: a resend, sent whole",
       [](TcpFields& t) { t.ack += 1; ++t.id; }, "", 'U'},
      {"the same data again, the window moved: a resend, sent whole",
       [](TcpFields& t) { t.window += 10; ++t.id; }, "", 'U'},
      {"a bare ack after the data: the one-way special case", [&](TcpFields& t) { next(t); t.data = ""; }, "8F cc cc ", 'C'},
      {"ack alone moves", [](TcpFields& t) { t.ack += 1; ++t.id; }, "84 cc cc 01 ", 'C'},
      {"ack by 300: a zero and two bytes", [](TcpFields& t) { t.ack += 300; ++t.id; }, "84 cc cc 00 01 2C ", 'C'},
      {"window grows", [](TcpFields& t) { t.window += 10; ++t.id; }, "82 cc cc 0A ", 'C'},
      {"window shrinks: the difference modulo 2^16",
       [](TcpFields& t) { t.window -= 1; ++t.id; }, "82 cc cc 00 FF FF ", 'C'},
      {"sequence by other than the last data length", [](TcpFields& t) { t.seq += 2; ++t.id; }, "88 cc cc 02 ", 'C'},
      {"sequence and ack apart, data again", [](TcpFields& t) { t.seq += 7; t.ack += 9; ++t.id; t.data = "abcd"; }, "8C cc cc 09 07 ", 'C'},
      {"one-way data, IP id jumps by 5", [](TcpFields& t) { t.seq += 4; t.id += 5; }, "AF cc cc 05 ", 'C'},
      {"IP id the same: a delta of zero", [](TcpFields& t) { t.seq += 2; }, "A8 cc cc 02 00 00 00 ", 'C'},
      {"push flag", [&](TcpFields& t) { next(t); t.flags |= kTcpPsh; }, "9F cc cc ", 'C'},
      {"urgent data", [&](TcpFields& t) { next(t); t.flags = kTcpAck | kTcpUrg; t.urgent = 2; },
       "89 cc cc 02 04 ", 'C'},
      {"urgent pointer changes without the flag", [&](TcpFields& t) { next(t); t.flags = kTcpAck; t.urgent = 0; }, "", 'U'},
      {"sequence, window and urgent: would read as echo, sent whole",
       [&](TcpFields& t) { t.seq += 1; t.window += 1; t.flags = kTcpAck | kTcpUrg; t.urgent = 1; ++t.id; }, "", 'U'},
      {"sequence jumps by more than 65535", [](TcpFields& t) { t.flags = kTcpAck; t.urgent = 0; t.seq += 70000; ++t.id; }, "", 'U'},
      {"ack goes back", [](TcpFields& t) { t.ack -= 1; ++t.id; }, "", 'U'},
      {"retransmission: nothing changed", [](TcpFields& t) { ++t.id; }, "", 'U'},
      {"TTL changes", [&](TcpFields& t) { next(t); t.ttl = 32; }, "", 'U'},
      {"TCP options change", [&](TcpFields& t) { next(t); t.options = std::string("\x01\x01\x01\x00", 4); }, "", 'U'},
      {"a bare ack", [&](TcpFields& t) { next(t); t.data = ""; }, "8F cc cc ", 'C'},
      {"data after a bare ack: nothing else changed", [](TcpFields& t) { ++t.id; t.data = "xyz"; }, "80 cc cc ", 'C'},
      {"SYN: plain IP", [](TcpFields& t) { t.flags = kTcpSyn; }, "", 'I'},
      {"FIN: plain IP", [](TcpFields& t) { t.flags = kTcpFin | kTcpAck; }, "", 'I'},
      {"RST: plain IP", [](TcpFields& t) { t.flags = kTcpRst; }, "", 'I'},
      {"no ACK: plain IP", [](TcpFields& t) { t.flags = 0; }, "", 'I'},
  };
  VjCompressor tx, txInPlace;  // each second one works where the packet or frame lies
  VjDecompressor rx, rxInPlace;
  TcpFields t = Base();
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    s.change(t);
    std::string packet = TcpPacket(t);
    std::string frame = VjCompress(tx, packet);
    ASSERT_FALSE(frame.empty());
    std::string inPlace = packet;
    uint8_t* at = reinterpret_cast<uint8_t*>(&inPlace[0]);
    inPlace.resize(txInPlace.Compress(at, static_cast<uint16_t>(inPlace.size()), at));
    EXPECT_EQ(Hex(inPlace), Hex(frame));
    char kind = VjFrameType(frame) == VjType::kCompressedTcp ? 'C'
                : VjFrameType(frame) == VjType::kUncompressedTcp ? 'U' : 'I';
    EXPECT_EQ(kind, s.kind);
    if (kind == 'C') {
      ASSERT_GE(frame.size(), t.data.size());
      EXPECT_EQ(Hex(frame.substr(0, frame.size() - t.data.size())), Expected(s.header, packet));
    } else if (kind == 'U') {
      EXPECT_EQ(static_cast<uint8_t>(frame[0]), 0x75);
      EXPECT_EQ(frame[9], 0);   // slot 0 in the protocol field
      EXPECT_EQ(frame.substr(10), packet.substr(10));
    } else {
      EXPECT_EQ(frame, packet);
    }
    std::string back;
    ASSERT_TRUE(VjUncompress(rx, frame, &back));
    EXPECT_EQ(Hex(back), Hex(packet));
    std::string lying = std::string(kVjMaxHeader, '\0') + frame;  // and where the frame lies
    uint16_t length = static_cast<uint16_t>(frame.size());
    uint8_t* start = rxInPlace.UncompressInPlace(reinterpret_cast<uint8_t*>(&lying[kVjMaxHeader]), &length);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(Hex(std::string(reinterpret_cast<const char*>(start), length)), Hex(packet));
    EXPECT_EQ(start + length, reinterpret_cast<uint8_t*>(&lying[0]) + lying.size());
  }
}

TEST(Vj, NotCompressedAtAll) {
  VjCompressor tx;
  TcpFields t = Base();
  std::string udp = UdpPacket(t.src, t.dst, 1, 2, 3, "hello");
  std::string fragment = TcpPacket(t);
  Put16(&fragment, 6, 0x2000);   // more fragments follow
  SetIpChecksum(&fragment);
  for (const std::string& p : {udp, fragment, IcmpEcho(t.src, t.dst, 1, 1, "x")}) {
    EXPECT_EQ(VjCompress(tx, p), p);
  }
}

// After a lost frame the receiver drops compressed frames until one names its slot again; a
// frame that cannot be read starts the same toss.
TEST(Vj, TossAfterAnErrorUntilASlotIsNamed) {
  VjCompressor tx;
  VjDecompressor rx;
  std::string back;
  EXPECT_TRUE(rx.tossing());   // nothing known yet
  TcpFields t = Base();
  ASSERT_TRUE(VjUncompress(rx, VjCompress(tx, TcpPacket(t)), &back));
  EXPECT_FALSE(rx.tossing());
  t.seq += 4; ++t.id;
  ASSERT_TRUE(VjUncompress(rx, VjCompress(tx, TcpPacket(t)), &back));

  rx.Toss();   // the line lost a frame
  t.seq += 4; ++t.id;
  std::string lostSlot = VjCompress(tx, TcpPacket(t));
  EXPECT_FALSE(VjUncompress(rx, lostSlot, &back));
  // The sender learns nothing; a retransmission goes whole and ends the toss.
  ++t.id;
  std::string whole = VjCompress(tx, TcpPacket(t));
  ASSERT_EQ(VjFrameType(whole), VjType::kUncompressedTcp);
  ASSERT_TRUE(VjUncompress(rx, whole, &back));
  EXPECT_EQ(back, TcpPacket(t));
  t.seq += 4; ++t.id;
  ASSERT_TRUE(VjUncompress(rx, VjCompress(tx, TcpPacket(t)), &back));
  EXPECT_EQ(back, TcpPacket(t));

  const std::string broken[] = {
      std::string("\x8F\x12", 2),            // checksum cut short
      std::string("\xC4\x07\x00\x00\x01", 5),  // names a slot never filled
      std::string("\xC4\x20\x00\x00\x01", 5),  // names a slot past the table
      std::string("\x84\x00\x00\x00\x01", 5),  // a three-byte delta cut short
      std::string("\x20\x01\x02", 3),        // no known frame type
  };
  for (const std::string& f : broken) {
    SCOPED_TRACE(Hex(f));
    VjDecompressor r;
    ASSERT_TRUE(VjUncompress(r, VjCompress(tx, TcpPacket(t)), &back));   // a whole packet: slot 0 known
    t.seq += 4; ++t.id;
    std::string good = VjCompress(tx, TcpPacket(t));
    EXPECT_FALSE(VjUncompress(r, f, &back));
    EXPECT_TRUE(r.tossing());
    EXPECT_FALSE(VjUncompress(r, good, &back));   // no slot named: still tossed
    ++t.id;
  }
}

// One connection more than the compressor has slots (16, and the drivers' few): the least
// recently used slot is taken over, and a connection that lost its slot starts again with a whole
// packet; switching connections names the slot. The receiver keeps every slot a peer may use.
template <uint8_t kSlots>
void SlotsWrapToTheLeastRecentlyUsed() {
  SCOPED_TRACE(int(kSlots));
  VjCompressorOf<kSlots> tx;
  VjDecompressor rx;
  auto conn = [](int n) { TcpFields t = Base(); t.sport = static_cast<uint16_t>(2000 + n); return t; };
  std::string back;
  for (int n = 0; n <= kSlots; ++n) {
    std::string p = TcpPacket(conn(n));
    std::string f = VjCompress(tx, p);
    ASSERT_EQ(VjFrameType(f), VjType::kUncompressedTcp);
    EXPECT_EQ(static_cast<uint8_t>(f[9]), n % kSlots) << n;
    ASSERT_TRUE(VjUncompress(rx, f, &back));
    EXPECT_EQ(back, p);
  }
  // Connection 1 still has slot 1; connection 0 lost slot 0 to the last one.
  TcpFields one = conn(1);
  one.seq += 4; ++one.id;
  std::string f = VjCompress(tx, TcpPacket(one));
  EXPECT_EQ(Hex(f.substr(0, 2)), "CF 01 ");   // compressed, slot named
  ASSERT_TRUE(VjUncompress(rx, f, &back));
  EXPECT_EQ(back, TcpPacket(one));
  one.seq += 4; ++one.id;
  f = VjCompress(tx, TcpPacket(one));
  EXPECT_EQ(static_cast<uint8_t>(f[0]), 0x8F);   // same slot as the last: not named
  ASSERT_TRUE(VjUncompress(rx, f, &back));
  EXPECT_EQ(back, TcpPacket(one));
  TcpFields zero = conn(0);
  zero.seq += 4; ++zero.id;
  f = VjCompress(tx, TcpPacket(zero));
  ASSERT_EQ(VjFrameType(f), VjType::kUncompressedTcp);
  EXPECT_EQ(static_cast<uint8_t>(f[9]), 2);   // the least recently used slot now
  ASSERT_TRUE(VjUncompress(rx, f, &back));
  EXPECT_EQ(back, TcpPacket(zero));
  // Without omitting the slot, every compressed frame names it.
  zero.seq += 4; ++zero.id;
  f = VjCompress(tx, TcpPacket(zero), false);
  EXPECT_EQ(Hex(f.substr(0, 2)), "CF 02 ");
  ASSERT_TRUE(VjUncompress(rx, f, &back));
  EXPECT_EQ(back, TcpPacket(zero));
}

TEST(Vj, SlotsWrapToTheLeastRecentlyUsed) {
  SlotsWrapToTheLeastRecentlyUsed<kVjSlots>();
  SlotsWrapToTheLeastRecentlyUsed<kVjFewSlots>();
}

// Many connections at once in random turns, each packet changing what a real one changes (its
// sequence and acknowledgement by data, the window, the push flag, a SYN-less option-free
// header, now and then a whole retransmission), through a compressor with fewer slots than
// connections and one with all: every packet comes out byte for byte, with the compressed
// frames' checksums the packet's own.
template <uint8_t kSlots>
void ManyConnectionsInTurns(int connections, uint32_t seed) {
  SCOPED_TRACE(testing::Message() << int(kSlots) << " slots, " << connections << " connections, seed " << seed);
  VjCompressorOf<kSlots> tx;
  VjDecompressor rx;
  std::vector<TcpFields> conns;
  for (int n = 0; n < connections; ++n) {
    TcpFields t = Base();
    t.sport = static_cast<uint16_t>(3000 + n);
    t.dport = static_cast<uint16_t>(n % 2 ? 23 : 80);
    t.seq = 1000u * static_cast<uint32_t>(n) + 0xFFFFF000u;   // some wrap past 2^32
    conns.push_back(t);
  }
  uint32_t r = seed;
  auto next = [&r](uint32_t below) { r = r * 1103515245u + 12345u; return (r >> 8) % below; };
  int compressed = 0;
  std::string back;
  for (int k = 0; k < 600; ++k) {
    TcpFields& t = conns[next(static_cast<uint32_t>(connections))];
    const uint32_t sent = static_cast<uint32_t>(t.data.size());
    switch (next(6)) {
      case 0: break;   // the same segment again
      case 1: t.ack += next(3000); break;
      case 2: t.window = static_cast<uint16_t>(next(65536)); break;
      default: t.seq += sent; break;
    }
    if (next(4) == 0) t.ack += next(1500);
    t.flags = static_cast<uint8_t>(kTcpAck | (next(2) ? kTcpPsh : 0));
    ++t.id;
    t.data.assign(next(3) == 0 ? 0 : next(200), static_cast<char>('a' + next(26)));
    const std::string p = TcpPacket(t);
    const std::string f = VjCompress(tx, p, next(8) != 0);
    if (VjFrameType(f) == VjType::kCompressedTcp) ++compressed;
    ASSERT_TRUE(VjUncompress(rx, f, &back)) << k;
    ASSERT_EQ(Hex(back), Hex(p)) << k;
  }
  EXPECT_GT(compressed, 0);
}

TEST(Vj, ManyConnectionsInTurnsComeOutWhole) {
  for (uint32_t seed : {1u, 7u, 1234u}) {
    ManyConnectionsInTurns<kVjFewSlots>(3, seed);
    ManyConnectionsInTurns<kVjFewSlots>(5, seed);
    ManyConnectionsInTurns<kVjFewSlots>(9, seed);
    ManyConnectionsInTurns<kVjSlots>(9, seed);
    ManyConnectionsInTurns<kVjSlots>(17, seed);
  }
}

}  // namespace
