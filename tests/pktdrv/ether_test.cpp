// The Ethernet face: the made-up header of received packets, and ARP answered for the stack.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pktdrv/ether.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes Arp(uint16_t op, const Bytes& senderIp, const Bytes& targetIp, uint16_t hardware = 1, uint16_t protocol = 0x0800) {
  Bytes f = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x02, 0x5A, 0x52, 0x4E, 0x00, 0x01, 0x08, 0x06};
  Bytes arp = {(uint8_t)(hardware >> 8), (uint8_t)hardware, (uint8_t)(protocol >> 8), (uint8_t)protocol, 6, 4, 0,
               (uint8_t)op, 0x02, 0x5A, 0x52, 0x4E, 0x00, 0x01};
  arp.insert(arp.end(), senderIp.begin(), senderIp.end());
  arp.insert(arp.end(), 6, 0);
  arp.insert(arp.end(), targetIp.begin(), targetIp.end());
  f.insert(f.end(), arp.begin(), arp.end());
  return f;
}

const Bytes kPc = {10, 0, 2, 15}, kGateway = {10, 0, 2, 2};
const Bytes kPcMac(kPcAddress, kPcAddress + 6), kLineMac(kLineAddress, kLineAddress + 6);

TEST(EtherFace, ReceivedPacketsComeFromTheLineToThePc) {
  uint8_t h[kEtherHeader];
  EtherHeader(h, kEtherTypeIp);
  EXPECT_EQ(Bytes(h, h + 6), kPcMac);
  EXPECT_EQ(Bytes(h + 6, h + 12), kLineMac);
  EXPECT_EQ(EtherType(h), kEtherTypeIp);
}

TEST(EtherFace, ArpRequestsAnsweredWithTheLinesAddress) {
  uint8_t reply[kEtherHeader + kArpPacket];
  const Bytes request = Arp(1, kPc, kGateway);
  ASSERT_EQ(ArpAnswer(request.data(), request.size(), reply), kEtherHeader + kArpPacket);
  Bytes expected = {0x02, 0x5A, 0x52, 0x4E, 0x00, 0x01, 0x02, 0x5A, 0x52, 0x4E, 0x00, 0x02, 0x08, 0x06,
                    0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x02};
  expected.insert(expected.end(), kLineMac.begin(), kLineMac.end());
  expected.insert(expected.end(), kGateway.begin(), kGateway.end());
  expected.insert(expected.end(), kPcMac.begin(), kPcMac.end());
  expected.insert(expected.end(), kPc.begin(), kPc.end());
  EXPECT_EQ(Bytes(reply, reply + sizeof reply), expected);
}

TEST(EtherFace, WhatIsNotAQuestionGoesUnanswered) {
  struct Case {
    const char* what;
    Bytes frame;
  };
  Bytes cut = Arp(1, kPc, kGateway);
  cut.pop_back();
  Bytes ip = Arp(1, kPc, kGateway);
  ip[13] = 0x00;
  const std::vector<Case> cases = {
      {"a reply", Arp(2, kPc, kGateway)},
      {"the stack announcing its own address", Arp(1, kPc, kPc)},
      {"another hardware", Arp(1, kPc, kGateway, 6)},
      {"another protocol", Arp(1, kPc, kGateway, 1, 0x86DD)},
      {"cut short", cut},
      {"not ARP", ip},
  };
  for (const Case& c : cases) {
    uint8_t reply[kEtherHeader + kArpPacket];
    EXPECT_EQ(ArpAnswer(c.frame.data(), c.frame.size(), reply), 0) << c.what;
  }
}

}  // namespace
