// What the tests' SLIP PC builds and reads: IPv4 packets with ICMP echo, UDP and TCP.
#pragma once
#include <stdint.h>

#include <string>

#include "sim/ipv4.h"

struct TcpFields {
  uint32_t src = 0, dst = 0;
  uint16_t sport = 0, dport = 0;
  uint32_t seq = 0, ack = 0;
  uint8_t flags = 0x10;   // ACK
  uint16_t window = 4096;
  uint16_t urgent = 0;
  uint16_t id = 1;
  uint8_t ttl = 64;
  std::string options;    // TCP options, a multiple of 4 bytes
  std::string data;
};

constexpr uint8_t kTcpFin = 0x01, kTcpSyn = 0x02, kTcpRst = 0x04, kTcpPsh = 0x08, kTcpAck = 0x10,
                  kTcpUrg = 0x20;

inline std::string IpPacket(uint32_t src, uint32_t dst, uint8_t proto, uint16_t id, uint8_t ttl,
                            const std::string& payload) {
  std::string p(20, '\0');
  p[0] = 0x45;
  Put16(&p, 2, static_cast<uint16_t>(20 + payload.size()));
  Put16(&p, 4, id);
  p[8] = static_cast<char>(ttl);
  p[9] = static_cast<char>(proto);
  Put32(&p, 12, src);
  Put32(&p, 16, dst);
  SetIpChecksum(&p);
  return p + payload;
}

// The checksum of a UDP or TCP segment with its pseudo header.
inline uint16_t TransportChecksum(uint32_t src, uint32_t dst, uint8_t proto, const std::string& seg) {
  std::string pseudo(12, '\0');
  Put32(&pseudo, 0, src);
  Put32(&pseudo, 4, dst);
  pseudo[9] = static_cast<char>(proto);
  Put16(&pseudo, 10, static_cast<uint16_t>(seg.size()));
  return FoldChecksum(OnesSum(seg, 0, seg.size(), OnesSum(pseudo, 0, 12)));
}

inline std::string TcpPacket(const TcpFields& t) {
  std::string s(20, '\0');
  Put16(&s, 0, t.sport);
  Put16(&s, 2, t.dport);
  Put32(&s, 4, t.seq);
  Put32(&s, 8, t.ack);
  s[12] = static_cast<char>((20 + t.options.size()) / 4 << 4);
  s[13] = static_cast<char>(t.flags);
  Put16(&s, 14, t.window);
  Put16(&s, 18, t.urgent);
  s += t.options + t.data;
  Put16(&s, 16, TransportChecksum(t.src, t.dst, kIpProtoTcp, s));
  return IpPacket(t.src, t.dst, kIpProtoTcp, t.id, t.ttl, s);
}

inline std::string UdpPacket(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, uint16_t id,
                             const std::string& data) {
  std::string s(8, '\0');
  Put16(&s, 0, sport);
  Put16(&s, 2, dport);
  Put16(&s, 4, static_cast<uint16_t>(8 + data.size()));
  s += data;
  Put16(&s, 6, TransportChecksum(src, dst, kIpProtoUdp, s));
  return IpPacket(src, dst, kIpProtoUdp, id, 64, s);
}

inline std::string IcmpEcho(uint32_t src, uint32_t dst, uint16_t ident, uint16_t seq, const std::string& data) {
  std::string s(8, '\0');
  s[0] = 8;
  Put16(&s, 4, ident);
  Put16(&s, 6, seq);
  s += data;
  Put16(&s, 2, FoldChecksum(OnesSum(s, 0, s.size())));
  return IpPacket(src, dst, kIpProtoIcmp, 1, 64, s);
}

// The fragment of `packet` (header of 20 bytes) that carries `length` payload bytes from `offset`
// (a multiple of 8), with "more fragments" set as asked. The length is cut at the payload's end.
inline std::string IpFragment(const std::string& packet, size_t offset, size_t length, bool more) {
  std::string f = packet.substr(0, 20) + packet.substr(20 + offset, length);
  Put16(&f, 2, static_cast<uint16_t>(f.size()));
  Put16(&f, 6, static_cast<uint16_t>((more ? 0x2000 : 0) | (offset / 8 & 0x1FFF)));
  SetIpChecksum(&f);
  return f;
}

// A packet read back: its IP fields and the transport payload past the headers.
struct IpSeen {
  bool ok = false;       // a whole IPv4 packet with a correct header checksum
  uint8_t proto = 0;
  uint32_t src = 0, dst = 0;
  std::string transport;  // everything after the IP header
  // TCP
  uint16_t sport = 0, dport = 0;
  uint32_t seq = 0, ack = 0;
  uint8_t flags = 0;
  std::string data;       // TCP or UDP payload, ICMP after its 8-byte header
  bool transportChecksumOk = false;
};

inline IpSeen ReadIp(const std::string& p) {
  IpSeen s;
  if (p.size() < 20 || (static_cast<uint8_t>(p[0]) >> 4) != 4) return s;
  size_t ihl = IpHeaderLength(p);
  if (p.size() < ihl || Get16(p, 2) != p.size() || FoldChecksum(OnesSum(p, 0, ihl)) != 0) return s;
  s.ok = true;
  s.proto = static_cast<uint8_t>(p[9]);
  s.src = Get32(p, 12);
  s.dst = Get32(p, 16);
  s.transport = p.substr(ihl);
  const std::string& t = s.transport;
  if (s.proto == kIpProtoTcp && t.size() >= 20) {
    s.sport = Get16(t, 0);
    s.dport = Get16(t, 2);
    s.seq = Get32(t, 4);
    s.ack = Get32(t, 8);
    s.flags = static_cast<uint8_t>(t[13]);
    s.data = t.substr((static_cast<uint8_t>(t[12]) >> 4) * 4u);
    s.transportChecksumOk = TransportChecksum(s.src, s.dst, kIpProtoTcp, t) == 0;
  } else if (s.proto == kIpProtoUdp && t.size() >= 8) {
    s.sport = Get16(t, 0);
    s.dport = Get16(t, 2);
    s.data = t.substr(8);
    s.transportChecksumOk = Get16(t, 6) == 0 || TransportChecksum(s.src, s.dst, kIpProtoUdp, t) == 0;
  } else if (s.proto == kIpProtoIcmp && t.size() >= 8) {
    s.flags = static_cast<uint8_t>(t[0]);   // the ICMP type
    s.sport = Get16(t, 4);                  // identifier
    s.seq = Get16(t, 6);
    s.data = t.substr(8);
    s.transportChecksumOk = FoldChecksum(OnesSum(t, 0, t.size())) == 0;
  }
  return s;
}
