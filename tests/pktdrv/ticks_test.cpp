// The DOS programs' clock past midnight, and a transfer's time and throughput as the TCP client
// shows them, up to counts of many megabytes and hours, against the exact figures.
#include <gtest/gtest.h>

#include "pktdrv/ticks.h"

namespace {

// The BIOS's count back to 0 at midnight (and a clock set back) never makes it go backwards.
TEST(TickClock, RunsOnPastMidnight) {
  TickClock clock = {};
  const uint32_t bios[] = {0x1800AE, 0x1800AF, 0, 1, 2, 0x10, 5, 6, 0x11};
  const uint32_t seen[] = {0x1800AE, 0x1800AF, 0x1800AF, 0x1800B0, 0x1800B1, 0x1800BF, 0x1800BF, 0x1800C0, 0x1800CB};
  for (size_t i = 0; i < std::size(bios); ++i) EXPECT_EQ(clock.Next(bios[i]), seen[i]) << i;
}

TEST(TransferRate, ExactForLongAndLargeTransfers) {
  struct Case {
    uint32_t bytes, ticks;
  } cases[] = {
      {16384, 91},               // a short fetch
      {3000000, 18210},          // 3 MB in 1000 s: bytes * 1821 would pass 32 bits
      {900000, 70000},           // more than an hour of ticks (past 16 bits)
      {4000000000u, 2000000},    // 4 GB in 30 hours
      {1, 1}, {0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bytes) + " bytes in " + std::to_string(c.ticks) + " ticks");
    EXPECT_EQ(BytesPerSecond(c.bytes, c.ticks), static_cast<uint64_t>(c.bytes) * 1821 / (c.ticks * 100ull));
    EXPECT_EQ(TicksToHundredths(c.ticks), c.ticks * 10000ull / 1821);
  }
  EXPECT_EQ(BytesPerSecond(500, 0), 0u);
  // Past 2.3 million ticks (35 hours) within a byte a second.
  EXPECT_NEAR(BytesPerSecond(4000000000u, 3000000), 4000000000ull * 1821 / 300000000ull, 1);
}

}  // namespace
