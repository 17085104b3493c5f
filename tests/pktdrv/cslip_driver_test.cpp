// The compressed driver's resident code on the PC model: TCP headers compressed both ways
// (checked against the shared RFC 1144 core on the far end), and the toss after an error.
#include "tests/pktdrv/driverfixture.h"

#include "slip/vj.h"
#include "tests/sim/ippc.h"

namespace {

// A frame's packet, its escapes undone (the line's END bytes around it).
std::string Unframe(const std::string& line) {
  std::string p;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\xC0') continue;
    if (line[i] == '\xDB' && i + 1 < line.size()) p += line[++i] == '\xDC' ? '\xC0' : '\xDB';
    else p += line[i];
  }
  return p;
}

const uint8_t* U(const std::string& s) { return reinterpret_cast<const uint8_t*>(s.data()); }

// Packets of one connection, each `data` further on. The driver keeps its slots from test to
// test, so each test takes a port of its own.
struct Connection {
  TcpFields t;
  explicit Connection(uint16_t port) {
    t.src = IpFromText("10.0.2.15");
    t.dst = IpFromText("10.0.2.2");
    t.sport = port;
    t.dport = 23;
    t.seq = 1000;
    t.ack = 5000;
  }
  std::string Next(const std::string& data) {
    t.data = data;
    std::string p = TcpPacket(t);
    t.seq += static_cast<uint32_t>(data.size());
    ++t.id;
    return p;
  }
};

class CompressedDriver : public PacketDriver {
 protected:
  // A frame from the far end's compressor.
  std::string Compressed(const std::string& packet, bool omitSlot = true) {
    std::string f(packet.size(), '\0');
    f.resize(far.Compress(U(packet), static_cast<uint16_t>(packet.size()), reinterpret_cast<uint8_t*>(&f[0]), omitSlot));
    return f;
  }
  // What the far end's decompressor makes of a frame the driver sent.
  std::string Uncompressed(const std::string& frame) {
    std::string p(frame.size() + kVjMaxHeader, '\0');
    p.resize(farIn.Uncompress(U(frame), static_cast<uint16_t>(frame.size()), reinterpret_cast<uint8_t*>(&p[0]),
                              static_cast<uint16_t>(p.size())));
    return p;
  }
  VjCompressor far;
  VjDecompressor farIn;
};

TEST_F(CompressedDriver, CompressesTcpHeadersBothWays) {
  Install(false);
  Receiver rx;
  const uint16_t h = Access(rx, pktapi::kClassSlip);
  const uint32_t errors = Stats(h).errorsIn;

  Connection out(2001);
  std::string big(900, 'd');
  big[300] = '\xC0';
  const std::string sent[] = {out.Next("first"), out.Next("second"), out.Next(std::string("\xC0\xDB", 2)), out.Next(big)};
  for (size_t i = 0; i < 4; ++i) {
    ASSERT_EQ(Send(sent[i]), 0);
    const std::string frame = Unframe(Sent());
    const VjType type = VjFrameType(U(frame), static_cast<uint16_t>(frame.size()));
    EXPECT_EQ(type, i == 0 ? VjType::kUncompressedTcp : VjType::kCompressedTcp) << i;
    if (i) EXPECT_LT(frame.size() + 30, sent[i].size()) << i;
    EXPECT_EQ(Uncompressed(frame), sent[i]) << i;
  }
  const std::string icmp = IcmpEcho(IpFromText("10.0.2.15"), IpFromText("10.0.2.2"), 7, 1, "ping");
  ASSERT_EQ(Send(icmp), 0);
  EXPECT_EQ(Unframe(Sent()), icmp) << "not TCP: as it is";

  Connection in(2002);
  const std::string received[] = {in.Next("one"), in.Next("two"), in.Next("three"), icmp};
  for (const std::string& p : received) FromLine(Frame(Compressed(p)));
  ASSERT_EQ(rx.packets.size(), 4u);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rx.packets[i], received[i]) << i;
  EXPECT_EQ(Stats(h).errorsIn, errors);
}

TEST_F(CompressedDriver, TossesCompressedHeadersAfterAnError) {
  Install(false);
  Receiver rx;
  const uint16_t h = Access(rx, pktapi::kClassSlip);
  struct Case {
    const char* what;
    std::string line;  // what comes between the packets
  } cases[] = {
      {"a frame lost on the line", std::string("\xC0\x45\xDB\x41\xC0", 5)},
      {"a compressed frame cut short", std::string("\xC0\xC0\xC0", 3).insert(1, "\x80")},
  };
  uint16_t port = 3000;
  for (const Case& c : cases) {
    Connection in(++port);
    rx.packets.clear();
    const uint32_t errors = Stats(h).errorsIn;
    const std::string before = in.Next("before");
    FromLine(Frame(Compressed(before)));
    FromLine(Frame(Compressed(in.Next("kept"))));
    FromLine(c.line);
    const TcpFields at = in.t;
    FromLine(Frame(Compressed(in.Next("tossed"))));
    EXPECT_EQ(rx.packets.size(), 2u) << c.what;
    // The far end's TCP sends it again: that goes uncompressed and the line is in step again.
    in.t = at;
    const std::string again = in.Next("tossed"), after = in.Next("after");
    FromLine(Frame(Compressed(again)));
    FromLine(Frame(Compressed(after)));
    ASSERT_EQ(rx.packets.size(), 4u) << c.what;
    EXPECT_EQ(rx.packets[0], before) << c.what;
    EXPECT_EQ(rx.packets[2], again) << c.what;
    EXPECT_EQ(rx.packets[3], after) << c.what;
    EXPECT_EQ(Stats(h).errorsIn - errors, 2u) << c.what << ": the bad frame and the tossed one";
  }
}

}  // namespace
