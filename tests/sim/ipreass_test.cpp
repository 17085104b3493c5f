// The reassembly of the PC's fragments: what it holds stays within its bounds whatever comes,
// and a packet whose fragments stop coming is given up after the time-out.
#include <gtest/gtest.h>

#include "sim/ipreass.h"
#include "tests/sim/ippc.h"

namespace {

const uint32_t kPc = IpFromText("10.0.2.15"), kGateway = IpFromText("10.0.2.2");

std::string Fragment(uint16_t id, size_t offset, size_t length, bool more) {
  static const std::string packet = IcmpEcho(kPc, kGateway, 1, 1, std::string(20000, 'x'));
  std::string f = IpFragment(packet, offset, length, more);
  Put16(&f, 4, id);
  SetIpChecksum(&f);
  return f;
}

TEST(IpReassembly, HeldFragmentsStayWithinTheBounds) {
  IpReassembler r;
  const IpReassembler::Limits limits;
  std::string whole;
  std::vector<std::string> dropped;
  // Thousands of unfinished packets, large and in tiny pieces: the oldest make way.
  for (uint16_t id = 1; id <= 5000; ++id) {
    if (id % 2) {
      r.Add(Fragment(id, 0, 4000, true), id, &whole, &dropped);
    } else {
      for (size_t at = 8; at < 4000; at += 16) r.Add(Fragment(id, at, 8, true), id, &whole, &dropped);
    }
    ASSERT_LE(r.packets(), limits.packets);
    ASSERT_LE(r.heldBytes(), limits.bytes);
  }
  EXPECT_TRUE(whole.empty());
  EXPECT_GT(dropped.size(), 4900u);
  EXPECT_NE(dropped.back().find("(too many unfinished packets)"), std::string::npos) << dropped.back();

  // One packet that alone would hold more than the bound is given up.
  r.Clear();
  dropped.clear();
  for (size_t at = 0; at < 20000; at += 8) r.Add(Fragment(7, at, 8, true), 0, &whole, &dropped);
  EXPECT_LE(r.heldBytes(), limits.bytes);
  ASSERT_FALSE(dropped.empty());
  EXPECT_NE(dropped[0].find("(too much held for one packet)"), std::string::npos) << dropped[0];
}

TEST(IpReassembly, UnfinishedPacketsAreGivenUpAfterTheTimeOut) {
  IpReassembler r;
  const uint64_t timeout = IpReassembler::Limits().timeoutNs;
  std::string whole;
  std::vector<std::string> dropped;
  EXPECT_FALSE(r.Add(Fragment(1, 0, 976, true), 0, &whole, &dropped));
  EXPECT_FALSE(r.Add(Fragment(2, 976, 976, false), timeout / 2, &whole, &dropped));
  r.Expire(timeout - 1, &dropped);
  EXPECT_EQ(r.packets(), 2u);
  // The rest of packet 2 still makes it whole; packet 1 is given up.
  EXPECT_TRUE(r.Add(Fragment(2, 0, 976, true), timeout, &whole, &dropped));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], "fragments of packet 1 from 10.0.2.15 to 10.0.2.2 (not all came in time)");
  EXPECT_EQ(r.packets(), 0u);
  EXPECT_EQ(r.heldBytes(), 0u);
  IpSeen s = ReadIp(whole);
  EXPECT_TRUE(s.ok);
  EXPECT_EQ(Get16(whole, 6), 0);   // no fragment fields left
  EXPECT_EQ(s.data.size(), 1952u - 8);
}

// The whole packet gets a header checksum of its own, so a fragment's is checked as it comes: a
// damaged fragment is dropped alone, and its good copy still completes the packet.
TEST(IpReassembly, AFragmentWithABadHeaderChecksumIsDroppedAlone) {
  IpReassembler r;
  std::string whole;
  std::vector<std::string> dropped;
  const std::string last = Fragment(3, 976, 976, false);
  std::string damaged = last;
  damaged[8] = static_cast<char>(damaged[8] ^ 0x40);   // the TTL, as a line's noise would hit it
  EXPECT_FALSE(r.Add(Fragment(3, 0, 976, true), 0, &whole, &dropped));
  EXPECT_FALSE(r.Add(damaged, 1, &whole, &dropped));
  ASSERT_EQ(dropped.size(), 1u);
  EXPECT_EQ(dropped[0], "fragments of packet 3 from 10.0.2.15 to 10.0.2.2 (one with a bad header checksum)");
  EXPECT_EQ(r.packets(), 1u);
  EXPECT_TRUE(r.Add(last, 2, &whole, &dropped));
  EXPECT_TRUE(ReadIp(whole).ok);
  EXPECT_EQ(whole[8], last[8]);   // the TTL as sent
}

}  // namespace
