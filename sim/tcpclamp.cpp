#include "sim/tcpclamp.h"

#include "sim/ipv4.h"

namespace {
constexpr uint8_t kOptEnd = 0, kOptNop = 1, kOptWindowScale = 3;
constexpr uint8_t kSyn = 0x02;
}  // namespace

bool ClampTcpWindow(std::string* packet, uint16_t most) {
  std::string& p = *packet;
  if (p.size() < 40 || static_cast<uint8_t>(p[9]) != kIpProtoTcp || (Get16(p, 6) & 0x3FFF)) return false;
  const size_t ihl = IpHeaderLength(p);
  if (ihl < 20 || p.size() < ihl + 20 || Get16(p, 2) != p.size()) return false;
  const size_t thl = (static_cast<uint8_t>(p[ihl + 12]) >> 4) * 4u;
  if (thl < 20 || p.size() < ihl + thl) return false;
  const size_t tcpLength = p.size() - ihl;
  uint32_t pseudo = OnesSum(p, 12, 8);   // the pseudo-header: addresses, protocol, length
  pseudo += kIpProtoTcp + static_cast<uint32_t>(tcpLength);
  // A segment damaged on the way keeps its wrong checksum, for libslirp to drop: made again
  // over the damage, it would hand the damaged bytes on as good ones.
  if (FoldChecksum(OnesSum(p, ihl, tcpLength, pseudo)) != 0) return false;
  bool changed = false;
  if (Get16(p, ihl + 14) > most) {
    Put16(&p, ihl + 14, most);
    changed = true;
  }
  if (static_cast<uint8_t>(p[ihl + 13]) & kSyn) {
    for (size_t at = ihl + 20; at < ihl + thl;) {
      const uint8_t kind = static_cast<uint8_t>(p[at]);
      if (kind == kOptEnd) break;
      if (kind == kOptNop) { ++at; continue; }
      if (at + 1 >= ihl + thl) break;
      const size_t len = static_cast<uint8_t>(p[at + 1]);
      if (len < 2 || at + len > ihl + thl) break;
      if (kind == kOptWindowScale) {
        for (size_t i = 0; i < len; ++i) p[at + i] = static_cast<char>(kOptNop);
        changed = true;
      }
      at += len;
    }
  }
  if (!changed) return false;
  Put16(&p, ihl + 16, 0);
  Put16(&p, ihl + 16, FoldChecksum(OnesSum(p, ihl, tcpLength, pseudo)));
  return true;
}
