// The receive decoder as the interrupt feeds it: frames kept whole in the ring of buffers, bad
// ones dropped and counted, a full ring losing frames without spoiling the ones it holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pktdrv/rxring.h"

namespace {

struct Rx {
  std::vector<uint8_t> pool = std::vector<uint8_t>(kSlipBuffers * kSlipMtu);
  SlipCounters counters = {};
  SlipRx rx = {};
  Rx() { SlipRxStart(rx, pool.data(), 0, &counters); }
  void Feed(const std::string& bytes) {
    for (char c : bytes) SlipRxByte(rx, static_cast<uint8_t>(c));
  }
  // The packets waiting, oldest first, each marked "!" when a frame was dropped just before it;
  // all of them given back.
  std::vector<std::string> Take() {
    std::vector<std::string> out;
    uint16_t n;
    while (const uint8_t* p = SlipRxOldest(rx, &n)) {
      out.push_back((SlipRxLostBefore(rx) ? "!" : "") + std::string(reinterpret_cast<const char*>(p), n));
      SlipRxRelease(rx);
    }
    return out;
  }
};

const std::string E = "\xC0", X = "\xDB";

TEST(SlipRx, FramesAndTheirCounts) {
  struct Case {
    const char* what;
    std::string line;
    std::vector<std::string> packets;
    uint32_t errors;
  };
  const std::string overlong(kSlipMtu + 1, 'x'), longest(kSlipMtu, 'y');
  const std::vector<Case> cases = {
      {"plain frames, empty ones between", E + "ab" + E + E + E + "c" + E, {"ab", "c"}, 0},
      {"both escapes undone", E + "a" + X + "\xDC" + "b" + X + "\xDD" + E, {"a\xC0" "b\xDB"}, 0},
      {"an escape before another byte drops the frame", E + "a" + X + "q" + "b" + E + "c" + E, {"!c"}, 1},
      {"an escape before END drops the frame", E + "a" + X + E + "c" + E, {"!c"}, 1},
      {"the longest frame kept, one byte more dropped", E + longest + E + overlong + E + "z" + E, {longest, "!z"}, 1},
      {"bytes before the first END make a frame", "ab" + E, {"ab"}, 0},
      {"a frame still open stays out", E + "ab" + E + "cd", {"ab"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Rx r;
    r.Feed(c.line);
    EXPECT_EQ(r.Take(), c.packets);
    EXPECT_EQ(r.counters.errors, c.errors);
    EXPECT_EQ(r.counters.lost, 0u);
    EXPECT_EQ(r.counters.packets, c.packets.size());
  }
}

TEST(SlipRx, AFullRingLosesTheNextFramesOnly) {
  Rx r;
  for (int i = 0; i < kSlipBuffers + 2; ++i) r.Feed(E + std::string(3, static_cast<char>('a' + i)) + E);
  EXPECT_EQ(r.counters.lost, 2u);
  uint16_t n;
  ASSERT_NE(SlipRxOldest(r.rx, &n), nullptr);
  SlipRxRelease(r.rx);  // one buffer free again: the next frame is kept, marked as after a loss
  r.Feed("zz" + E);
  std::vector<std::string> kept;
  for (int i = 1; i < kSlipBuffers; ++i) kept.push_back(std::string(3, static_cast<char>('a' + i)));
  kept.push_back("!zz");
  EXPECT_EQ(r.Take(), kept);
  EXPECT_EQ(r.counters.packets, kSlipBuffers + 1u);
  EXPECT_EQ(r.counters.bytes, 3u * kSlipBuffers + 2);
}

TEST(SlipRx, AByteTheUartSpoiltDropsItsFrame) {
  Rx r;
  r.Feed(E + "ab");
  SlipRxSpoil(r.rx);
  r.Feed("cd" + E + "ef" + E);
  EXPECT_EQ(r.Take(), (std::vector<std::string>{"!ef"}));
  EXPECT_EQ(r.counters.errors, 1u);
}

TEST(SlipRx, EncodingRoundTrips) {
  std::string packet;
  for (int b = 0; b < 256; ++b) packet += static_cast<char>(b);
  std::string line = E;
  for (char c : packet) {
    uint8_t out[2];
    line.append(reinterpret_cast<char*>(out), SlipEncode(static_cast<uint8_t>(c), out));
  }
  line += E;
  EXPECT_EQ(line.size(), 256u + 2 + 2);
  Rx r;
  r.Feed(line);
  EXPECT_EQ(r.Take(), std::vector<std::string>{packet});
}

}  // namespace
