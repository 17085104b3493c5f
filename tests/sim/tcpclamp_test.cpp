// The PC's TCP window held to the line's buffer: what is rewritten, what is left alone, and that
// the rewritten segment's checksum holds.
#include <gtest/gtest.h>

#include "sim/tcpclamp.h"
#include "tests/sim/ippc.h"

namespace {

TEST(TcpClamp, WindowAndScaleOptionHeldChecksumMadeAgain) {
  const std::string wscale("\x01\x03\x03\x07", 4);   // a no-operation, then window scale 7
  const std::string nops("\x01\x01\x01\x01", 4);
  const std::string mss("\x02\x04\x03\xC6", 4);      // MSS 966
  struct Row {
    const char* what;
    uint8_t flags;
    uint16_t window;
    std::string options;
    bool changed;
    uint16_t window2;
    std::string options2;
  } rows[] = {
      {"a wide window is held", kTcpAck, 64240, "", true, 5000, ""},
      {"a narrow one is left", kTcpAck, 4000, "", false, 4000, ""},
      {"the limit itself is left", kTcpAck, 5000, "", false, 5000, ""},
      {"a SYN's window scale becomes no-operations", kTcpSyn, 64240, mss + wscale, true, 5000, mss + nops},
      {"a narrow SYN with a scale", kTcpSyn, 1000, wscale + mss, true, 1000, nops + mss},
      {"a scale option outside a SYN is not read", kTcpAck, 100, wscale, false, 100, wscale},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    TcpFields t;
    t.src = IpFromText("10.0.2.15");
    t.dst = IpFromText("10.0.2.2");
    t.flags = r.flags;
    t.window = r.window;
    t.options = r.options;
    t.data = "some data";
    std::string p = TcpPacket(t);
    EXPECT_EQ(ClampTcpWindow(&p, 5000), r.changed);
    t.window = r.window2;
    t.options = r.options2;
    EXPECT_EQ(p, TcpPacket(t));   // the same as a packet built so, checksum and all
    EXPECT_TRUE(ReadIp(p).transportChecksumOk);
  }
  // Not TCP, a fragment, a packet cut short, a segment damaged on the line (its checksum must
  // stay wrong, or the damage would pass on as good data): left as they are.
  TcpFields t;
  t.window = 60000;
  t.data = "the PC's data";
  std::string fragment = TcpPacket(t);
  Put16(&fragment, 6, 0x2000);
  std::string cut = TcpPacket(t).substr(0, 30);
  std::string damaged = TcpPacket(t);
  damaged[45] ^= 0x20;
  for (std::string p : {UdpPacket(1, 2, 3, 4, 5, std::string(50, 'u')), fragment, cut, damaged}) {
    const std::string before = p;
    EXPECT_FALSE(ClampTcpWindow(&p, 5000));
    EXPECT_EQ(p, before);
  }
}

}  // namespace
