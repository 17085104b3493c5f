#include "slip/vj.h"

#include "sim/ipv4.h"

namespace {
constexpr uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPush = 0x08, kAck = 0x10, kUrg = 0x20;

size_t TcpHeaderLength(const std::string& p, size_t ihl) {
  return (static_cast<uint8_t>(p[ihl + 12]) >> 4) * 4u;
}

// A delta: one byte 1 to 255, else (0 included) a zero and two bytes.
void Encode(std::string* out, uint32_t v) {
  if (v >= 256 || v == 0) {
    *out += '\0';
    *out += static_cast<char>(v >> 8);
    *out += static_cast<char>(v);
  } else {
    *out += static_cast<char>(v);
  }
}

bool Decode(const std::string& f, size_t* pos, uint32_t* v) {
  if (*pos >= f.size()) return false;
  uint8_t b = static_cast<uint8_t>(f[(*pos)++]);
  if (b) { *v = b; return true; }
  if (*pos + 2 > f.size()) return false;
  *v = Get16(f, *pos);
  *pos += 2;
  return true;
}
}  // namespace

VjType VjFrameType(const std::string& frame) {
  if (frame.empty()) return VjType::kError;
  uint8_t b = static_cast<uint8_t>(frame[0]);
  if (b & 0x80) return VjType::kCompressedTcp;
  if ((b & 0xF0) == 0x70) return VjType::kUncompressedTcp;
  if ((b & 0xF0) == 0x40) return VjType::kIp;
  return VjType::kError;
}

VjCompressor::VjCompressor(int slots) : slots_(static_cast<size_t>(slots)) {
  // The first connections take slots 0, 1, 2...: the least recently used is the last.
  for (int i = slots - 1; i >= 0; --i) recent_.push_back(i);
}

std::string VjCompressor::Uncompressed(const std::string& packet, int slot, size_t hlen) {
  slots_[static_cast<size_t>(slot)].header = packet.substr(0, hlen);
  lastSent_ = slot;
  std::string out = packet;
  out[9] = static_cast<char>(slot);
  out[0] = static_cast<char>((static_cast<uint8_t>(out[0]) & 0x0F) | 0x70);
  return out;
}

std::string VjCompressor::Compress(const std::string& p, bool omitSlot) {
  if (p.size() < 40 || VjFrameType(p) != VjType::kIp || static_cast<uint8_t>(p[9]) != kIpProtoTcp) return p;
  size_t ihl = IpHeaderLength(p);
  if (ihl < 20 || (Get16(p, 6) & 0x3FFF) || p.size() < ihl + 20) return p;   // a fragment
  size_t hlen = ihl + TcpHeaderLength(p, ihl);
  if (hlen < ihl + 20 || hlen > kVjMaxHeader || p.size() < hlen) return p;
  uint8_t flags = static_cast<uint8_t>(p[ihl + 13]);
  if ((flags & (kSyn | kFin | kRst | kAck)) != kAck) return p;

  // The connection: same addresses and ports.
  size_t at = 0;
  while (at < recent_.size()) {
    const std::string& h = slots_[static_cast<size_t>(recent_[at])].header;
    if (h.size() >= 24 && h.compare(12, 8, p, 12, 8) == 0 &&
        h.compare(IpHeaderLength(h), 4, p, ihl, 4) == 0) break;
    ++at;
  }
  bool found = at < recent_.size();
  if (!found) at = recent_.size() - 1;
  int slot = recent_[at];
  recent_.erase(recent_.begin() + static_cast<long>(at));
  recent_.insert(recent_.begin(), slot);
  if (!found) return Uncompressed(p, slot, hlen);

  const std::string& o = slots_[static_cast<size_t>(slot)].header;
  // Fields that must not change: version, header length, TOS, fragment field, TTL, protocol,
  // the TCP header length, IP and TCP options.
  if (o.size() != hlen || o.compare(0, 2, p, 0, 2) != 0 || o.compare(6, 4, p, 6, 4) != 0 ||
      o.compare(20, ihl - 20, p, 20, ihl - 20) != 0 ||
      o.compare(ihl + 12, 1, p, ihl + 12, 1) != 0 ||
      o.compare(ihl + 20, hlen - ihl - 20, p, ihl + 20, hlen - ihl - 20) != 0) {
    return Uncompressed(p, slot, hlen);
  }

  uint8_t changes = 0;
  std::string deltas;
  if (flags & kUrg) {
    Encode(&deltas, Get16(p, ihl + 18));
    changes |= kVjNewU;
  } else if (Get16(p, ihl + 18) != Get16(o, ihl + 18)) {
    return Uncompressed(p, slot, hlen);
  }
  uint16_t dw = static_cast<uint16_t>(Get16(p, ihl + 14) - Get16(o, ihl + 14));
  if (dw) { Encode(&deltas, dw); changes |= kVjNewW; }
  uint32_t da = Get32(p, ihl + 8) - Get32(o, ihl + 8);
  if (da) {
    if (da > 0xFFFF) return Uncompressed(p, slot, hlen);
    Encode(&deltas, da);
    changes |= kVjNewA;
  }
  uint32_t ds = Get32(p, ihl + 4) - Get32(o, ihl + 4);
  if (ds) {
    if (ds > 0xFFFF) return Uncompressed(p, slot, hlen);
    Encode(&deltas, ds);
    changes |= kVjNewS;
  }
  uint32_t lastData = static_cast<uint32_t>(Get16(o, 2) - hlen);
  switch (changes) {
    case 0:
      // Nothing changed: a repeat of a header-only packet stays compressible (one-way data
      // after an ack), anything else is sent whole (a retransmission).
      if (Get16(p, 2) != Get16(o, 2) && Get16(o, 2) == hlen) break;
      return Uncompressed(p, slot, hlen);
    case kVjSpecialI:
    case kVjSpecialD:
      return Uncompressed(p, slot, hlen);   // these masks stand for the special cases
    case kVjNewS | kVjNewA:
      if (ds == da && ds == lastData) { changes = kVjSpecialI; deltas.clear(); }
      break;
    case kVjNewS:
      if (ds == lastData) { changes = kVjSpecialD; deltas.clear(); }
      break;
  }
  uint16_t di = static_cast<uint16_t>(Get16(p, 4) - Get16(o, 4));
  if (di != 1) { Encode(&deltas, di); changes |= kVjNewI; }
  if (flags & kPush) changes |= kVjPush;

  slots_[static_cast<size_t>(slot)].header = p.substr(0, hlen);
  std::string out(1, '\0');
  if (!omitSlot || lastSent_ != slot) {
    lastSent_ = slot;
    changes |= kVjNewC;
    out += static_cast<char>(slot);
  }
  out[0] = static_cast<char>(changes | 0x80);
  out.append(p, ihl + 16, 2);   // the TCP checksum, as it is
  out += deltas;
  out.append(p, hlen, std::string::npos);
  return out;
}

VjDecompressor::VjDecompressor(int slots) : slots_(static_cast<size_t>(slots)) {}

bool VjDecompressor::Uncompress(const std::string& f, std::string* packet) {
  switch (VjFrameType(f)) {
    case VjType::kError:
      return Fail();
    case VjType::kIp:
      *packet = f;
      return true;
    case VjType::kUncompressedTcp: {
      std::string p = f;
      p[0] = static_cast<char>((static_cast<uint8_t>(p[0]) & 0x0F) | 0x40);
      if (p.size() < 40) return Fail();
      size_t slot = static_cast<uint8_t>(p[9]);
      size_t ihl = IpHeaderLength(p);
      if (slot >= slots_.size() || ihl < 20 || p.size() < ihl + 20) return Fail();
      size_t hlen = ihl + TcpHeaderLength(p, ihl);
      if (hlen < ihl + 20 || hlen > kVjMaxHeader || p.size() < hlen) return Fail();
      p[9] = static_cast<char>(kIpProtoTcp);
      slots_[slot] = p.substr(0, hlen);
      lastReceived_ = static_cast<int>(slot);
      toss_ = false;
      *packet = p;
      return true;
    }
    case VjType::kCompressedTcp:
      break;
  }
  uint8_t changes = static_cast<uint8_t>(f[0]);
  size_t pos = 1;
  if (changes & kVjNewC) {
    if (pos >= f.size()) return Fail();
    size_t slot = static_cast<uint8_t>(f[pos++]);
    if (slot >= slots_.size() || slots_[slot].empty()) return Fail();
    lastReceived_ = static_cast<int>(slot);
    toss_ = false;
  } else if (toss_) {
    return false;
  }
  if (lastReceived_ < 0) return Fail();
  std::string h = slots_[static_cast<size_t>(lastReceived_)];
  size_t ihl = IpHeaderLength(h);
  size_t hlen = h.size();
  if (pos + 2 > f.size()) return Fail();
  h.replace(ihl + 16, 2, f, pos, 2);
  pos += 2;
  uint8_t flags = static_cast<uint8_t>(h[ihl + 13]);
  flags = (changes & kVjPush) ? (flags | kPush) : (flags & ~kPush);
  uint32_t lastData = static_cast<uint32_t>(Get16(h, 2) - hlen);
  uint32_t v = 0;
  switch (changes & 0x0F) {
    case kVjSpecialI:
      Put32(&h, ihl + 8, Get32(h, ihl + 8) + lastData);
      Put32(&h, ihl + 4, Get32(h, ihl + 4) + lastData);
      break;
    case kVjSpecialD:
      Put32(&h, ihl + 4, Get32(h, ihl + 4) + lastData);
      break;
    default:
      if (changes & kVjNewU) {
        if (!Decode(f, &pos, &v)) return Fail();
        flags |= kUrg;
        Put16(&h, ihl + 18, static_cast<uint16_t>(v));
      } else {
        flags &= ~kUrg;
      }
      if (changes & kVjNewW) {
        if (!Decode(f, &pos, &v)) return Fail();
        Put16(&h, ihl + 14, static_cast<uint16_t>(Get16(h, ihl + 14) + v));
      }
      if (changes & kVjNewA) {
        if (!Decode(f, &pos, &v)) return Fail();
        Put32(&h, ihl + 8, Get32(h, ihl + 8) + v);
      }
      if (changes & kVjNewS) {
        if (!Decode(f, &pos, &v)) return Fail();
        Put32(&h, ihl + 4, Get32(h, ihl + 4) + v);
      }
  }
  v = 1;
  if ((changes & kVjNewI) && !Decode(f, &pos, &v)) return Fail();
  Put16(&h, 4, static_cast<uint16_t>(Get16(h, 4) + v));
  h[ihl + 13] = static_cast<char>(flags);
  size_t total = hlen + (f.size() - pos);
  if (total > 0xFFFF) return Fail();
  Put16(&h, 2, static_cast<uint16_t>(total));
  SetIpChecksum(&h);
  slots_[static_cast<size_t>(lastReceived_)] = h;
  *packet = h;
  packet->append(f, pos, std::string::npos);
  return true;
}
