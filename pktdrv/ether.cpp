#include "pktdrv/ether.h"

const uint8_t kPcAddress[6] = {0x02, 0x5A, 0x52, 0x4E, 0x00, 0x01};
const uint8_t kLineAddress[6] = {0x02, 0x5A, 0x52, 0x4E, 0x00, 0x02};

namespace {
void Copy(uint8_t* to, const uint8_t* from, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i) to[i] = from[i];
}
bool Same(const uint8_t* a, const uint8_t* b, uint8_t n) {
  for (uint8_t i = 0; i < n; ++i)
    if (a[i] != b[i]) return false;
  return true;
}
}  // namespace

void EtherHeader(uint8_t header[kEtherHeader], uint16_t type) {
  Copy(header, kPcAddress, 6);
  Copy(header + 6, kLineAddress, 6);
  header[12] = (uint8_t)(type >> 8);
  header[13] = (uint8_t)type;
}

uint16_t ArpAnswer(const uint8_t* frame, uint16_t length, uint8_t reply[kEtherHeader + kArpPacket]) {
  // Ethernet hardware (1), IPv4 (0800h), address lengths 6 and 4, operation 1: request.
  static const uint8_t kRequest[8] = {0x00, 0x01, 0x08, 0x00, 6, 4, 0x00, 0x01};
  const uint8_t* arp = frame + kEtherHeader;
  if (length < kEtherHeader + kArpPacket || EtherType(frame) != kEtherTypeArp || !Same(arp, kRequest, 8)) return 0;
  const uint8_t *senderIp = arp + 14, *targetIp = arp + 24;
  if (Same(senderIp, targetIp, 4)) return 0;
  EtherHeader(reply, kEtherTypeArp);
  uint8_t* answer = reply + kEtherHeader;
  Copy(answer, kRequest, 7);
  answer[7] = 2;                      // reply
  Copy(answer + 8, kLineAddress, 6);  // the asked-for address is the line's far end
  Copy(answer + 14, targetIp, 4);
  Copy(answer + 18, arp + 8, 6);      // to the asker
  Copy(answer + 24, senderIp, 4);
  return kEtherHeader + kArpPacket;
}
