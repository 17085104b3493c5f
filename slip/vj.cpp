#include "slip/vj.h"

#include "slip/netbytes.h"

namespace {
const uint8_t kIpProtoTcp = 6;
const uint8_t kFin = 0x01, kSyn = 0x02, kRst = 0x04, kPush = 0x08, kAck = 0x10, kUrg = 0x20;

void Copy(uint8_t* to, const uint8_t* from, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) to[i] = from[i];
}

bool Same(const uint8_t* a, const uint8_t* b, uint16_t n) {
  for (uint16_t i = 0; i < n; ++i) {
    if (a[i] != b[i]) return false;
  }
  return true;
}

uint16_t IpHeaderLength(const uint8_t* p) { return static_cast<uint16_t>((p[0] & 0x0F) * 4u); }
uint16_t TcpHeaderLength(const uint8_t* tcp) { return static_cast<uint16_t>((tcp[12] >> 4) * 4u); }

void SetIpChecksum(uint8_t* p, uint16_t ihl) {
  Put16(p + 10, 0);
  uint32_t sum = 0;
  for (uint16_t i = 0; i + 1 < ihl; i += 2) sum += Get16(p + i);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  Put16(p + 10, static_cast<uint16_t>(~sum));
}

// The IP and TCP header length of a TCP packet the compressor can keep in a slot, 0 otherwise.
uint16_t TcpHeadersLength(const uint8_t* p, uint16_t length) {
  if (length < 40) return 0;
  const uint16_t ihl = IpHeaderLength(p);
  if (ihl < 20 || length < ihl + 20) return 0;
  const uint16_t hlen = static_cast<uint16_t>(ihl + TcpHeaderLength(p + ihl));
  if (hlen < ihl + 20 || hlen > kVjMaxHeader || length < hlen) return 0;
  return hlen;
}

// A delta: one byte 1 to 255, else (0 included) a zero and two bytes.
uint8_t* Encode(uint8_t* out, uint32_t v) {
  if (v >= 256 || v == 0) {
    *out++ = 0;
    Put16(out, static_cast<uint16_t>(v));
    return out + 2;
  }
  *out++ = static_cast<uint8_t>(v);
  return out;
}

bool Decode(const uint8_t* f, uint16_t length, uint16_t* pos, uint32_t* v) {
  if (*pos >= length) return false;
  const uint8_t b = f[(*pos)++];
  if (b) { *v = b; return true; }
  if (*pos + 2 > length) return false;
  *v = Get16(f + *pos);
  *pos = static_cast<uint16_t>(*pos + 2);
  return true;
}
}  // namespace

VjType VjFrameType(const uint8_t* frame, uint16_t length) {
  if (length == 0) return VjType::kError;
  const uint8_t b = frame[0];
  if (b & 0x80) return VjType::kCompressedTcp;
  if ((b & 0xF0) == 0x70) return VjType::kUncompressedTcp;
  if ((b & 0xF0) == 0x40) return VjType::kIp;
  return VjType::kError;
}

template <uint8_t kSlots>
void VjCompressorOf<kSlots>::Reset() {
  for (VjSlot& s : slots_) { s.length = 0; s.used = 0; }
  clock_ = 0;
  lastSent_ = 0xFF;
}

template <uint8_t kSlots>
uint16_t VjCompressorOf<kSlots>::Uncompressed(const uint8_t* packet, uint8_t slot, uint16_t hlen, uint8_t* out,
                                              uint16_t* from) {
  Copy(slots_[slot].header, packet, hlen);
  slots_[slot].length = hlen;
  lastSent_ = slot;
  Copy(out, packet, hlen);
  out[9] = slot;
  out[0] = static_cast<uint8_t>((out[0] & 0x0F) | 0x70);
  *from = hlen;
  return hlen;
}

template <uint8_t kSlots>
uint16_t VjCompressorOf<kSlots>::Compress(const uint8_t* p, uint16_t length, uint8_t* out, bool omitSlot) {
  uint16_t from;
  const uint16_t n = CompressHeader(p, length, out, &from, omitSlot);
  Copy(out + n, p + from, static_cast<uint16_t>(length - from));
  return static_cast<uint16_t>(n + length - from);
}

template <uint8_t kSlots>
uint16_t VjCompressorOf<kSlots>::CompressHeader(const uint8_t* p, uint16_t length, uint8_t* out,
                                                uint16_t* from, bool omitSlot) {
  const uint16_t hlen = TcpHeadersLength(p, length);
  const uint16_t ihl = hlen ? IpHeaderLength(p) : 0;
  if (!hlen || VjFrameType(p, length) != VjType::kIp || p[9] != kIpProtoTcp ||
      (Get16(p + 6) & 0x3FFF) ||   // a fragment
      (p[ihl + 13] & (kSyn | kFin | kRst | kAck)) != kAck) {
    *from = 0;
    return 0;
  }
  const uint8_t* tcp = p + ihl;
  const uint8_t flags = tcp[13];

  // The connection: same addresses and ports; else the least recently used slot (the lowest
  // number among equals, so the first connections take slots 0, 1, 2...).
  uint8_t slot = 0xFF, oldest = 0;
  for (uint8_t i = 0; i < kSlots; ++i) {
    const VjSlot& s = slots_[i];
    if (s.length && Same(s.header + 12, p + 12, 8) && Same(s.header + IpHeaderLength(s.header), tcp, 4)) {
      slot = i;
      break;
    }
    if (s.used < slots_[oldest].used) oldest = i;
  }
  const bool found = slot != 0xFF;
  if (!found) slot = oldest;
  if (++clock_ == 0) {   // after 2^32 uses: start the count again, keeping the order roughly
    for (VjSlot& s : slots_) s.used = 0;
    clock_ = 1;
  }
  slots_[slot].used = clock_;
  if (!found) return Uncompressed(p, slot, hlen, out, from);

  const uint8_t* o = slots_[slot].header;
  const uint8_t* otcp = o + ihl;
  // Fields that must not change: version, header length, TOS, fragment field, TTL, protocol,
  // the TCP header length, IP and TCP options.
  if (slots_[slot].length != hlen || !Same(o, p, 2) || !Same(o + 6, p + 6, 4) ||
      !Same(o + 20, p + 20, static_cast<uint16_t>(ihl - 20)) || otcp[12] != tcp[12] ||
      !Same(otcp + 20, tcp + 20, static_cast<uint16_t>(hlen - ihl - 20))) {
    return Uncompressed(p, slot, hlen, out, from);
  }

  uint8_t changes = 0;
  uint8_t deltas[15];
  uint8_t* d = deltas;
  if (flags & kUrg) {
    d = Encode(d, Get16(tcp + 18));
    changes |= kVjNewU;
  } else if (Get16(tcp + 18) != Get16(otcp + 18)) {
    return Uncompressed(p, slot, hlen, out, from);
  }
  const uint16_t dw = static_cast<uint16_t>(Get16(tcp + 14) - Get16(otcp + 14));
  if (dw) { d = Encode(d, dw); changes |= kVjNewW; }
  const uint32_t da = Get32(tcp + 8) - Get32(otcp + 8);
  if (da) {
    if (da > 0xFFFF) return Uncompressed(p, slot, hlen, out, from);
    d = Encode(d, da);
    changes |= kVjNewA;
  }
  const uint32_t ds = Get32(tcp + 4) - Get32(otcp + 4);
  if (ds) {
    if (ds > 0xFFFF) return Uncompressed(p, slot, hlen, out, from);   // backwards: a resend
    d = Encode(d, ds);
    changes |= kVjNewS;
  }
  const uint16_t lastData = static_cast<uint16_t>(Get16(o + 2) - hlen);
  // Data at the sequence number of a previous packet that had data is that data sent again,
  // whatever the ack or window did meanwhile: a resend goes whole, so that a receiver whose
  // state a lost frame confused gets it right again.
  if (ds == 0 && lastData != 0 && length > hlen) return Uncompressed(p, slot, hlen, out, from);
  switch (changes) {
    case 0:
      // Nothing changed: data after a bare ack stays compressible (one-way data after an ack);
      // anything else (a repeated ack, a window probe) is sent whole.
      if (Get16(p + 2) != Get16(o + 2) && lastData == 0) break;
      return Uncompressed(p, slot, hlen, out, from);
    case kVjSpecialI:
    case kVjSpecialD:
      return Uncompressed(p, slot, hlen, out, from);   // these masks stand for the special cases
    case kVjNewS | kVjNewA:
      if (ds == da && ds == lastData) { changes = kVjSpecialI; d = deltas; }
      break;
    case kVjNewS:
      if (ds == lastData) { changes = kVjSpecialD; d = deltas; }
      break;
  }
  const uint16_t di = static_cast<uint16_t>(Get16(p + 4) - Get16(o + 4));
  if (di != 1) { d = Encode(d, di); changes |= kVjNewI; }
  if (flags & kPush) changes |= kVjPush;

  Copy(slots_[slot].header, p, hlen);
  uint16_t n = 1;
  if (!omitSlot || lastSent_ != slot) {
    lastSent_ = slot;
    changes |= kVjNewC;
    out[n++] = slot;
  }
  out[0] = static_cast<uint8_t>(changes | 0x80);
  out[n++] = tcp[16];   // the TCP checksum, as it is
  out[n++] = tcp[17];
  Copy(out + n, deltas, static_cast<uint16_t>(d - deltas));
  n = static_cast<uint16_t>(n + (d - deltas));
  *from = hlen;
  return n;
}

// The slot counts built.
template class VjCompressorOf<kVjSlots>;
template class VjCompressorOf<kVjFewSlots>;

void VjDecompressor::Reset() {
  for (VjSlot& s : slots_) s.length = 0;
  last_ = 0;
  synced_ = false;
}

uint16_t VjDecompressor::Uncompress(const uint8_t* f, uint16_t length, uint8_t* out, uint16_t room) {
  return Rebuild(f, length, out, room, nullptr);
}

uint8_t* VjDecompressor::UncompressInPlace(uint8_t* frame, uint16_t* length) {
  uint8_t* at = nullptr;
  *length = Rebuild(frame, *length, frame, 0xFFFF, &at);
  return *length ? at : nullptr;
}

uint16_t VjDecompressor::Rebuild(const uint8_t* f, uint16_t length, uint8_t* out, uint16_t room, uint8_t** at) {
  if (at) *at = out;
  switch (VjFrameType(f, length)) {
    case VjType::kError:
      return Fail();
    case VjType::kIp:
      if (length > room) return Fail();
      Copy(out, f, length);
      return length;
    case VjType::kUncompressedTcp: {
      if (length > room) return Fail();
      const uint16_t hlen = TcpHeadersLength(f, length);
      if (!hlen || f[9] >= kVjSlots) return Fail();
      const uint8_t slot = f[9];
      Copy(out, f, length);
      out[0] = static_cast<uint8_t>((out[0] & 0x0F) | 0x40);
      out[9] = kIpProtoTcp;
      Copy(slots_[slot].header, out, hlen);
      slots_[slot].length = hlen;
      last_ = slot;
      synced_ = true;
      return length;
    }
    case VjType::kCompressedTcp:
      break;
  }
  const uint8_t changes = f[0];
  uint16_t pos = 1;
  if (changes & kVjNewC) {
    if (pos >= length) return Fail();
    const uint8_t slot = f[pos++];
    if (slot >= kVjSlots || !slots_[slot].length) return Fail();
    last_ = slot;
    synced_ = true;
  } else if (!synced_) {
    return 0;
  }
  VjSlot& s = slots_[last_];
  if (!s.length) return Fail();
  uint8_t* h = s.header;
  const uint16_t ihl = IpHeaderLength(h);
  const uint16_t hlen = s.length;
  uint8_t* tcp = h + ihl;
  if (pos + 2 > length) return Fail();
  // The header is rebuilt in a copy: the slot keeps the last good one if the frame is broken.
  uint8_t nh[kVjMaxHeader];
  Copy(nh, h, hlen);
  h = nh;
  tcp = h + ihl;
  tcp[16] = f[pos];
  tcp[17] = f[pos + 1];
  pos = static_cast<uint16_t>(pos + 2);
  uint8_t flags = tcp[13];
  flags = (changes & kVjPush) ? (flags | kPush) : (flags & ~kPush);
  const uint32_t lastData = static_cast<uint16_t>(Get16(h + 2) - hlen);
  uint32_t v = 0;
  switch (changes & 0x0F) {
    case kVjSpecialI:
      Put32(tcp + 8, Get32(tcp + 8) + lastData);
      Put32(tcp + 4, Get32(tcp + 4) + lastData);
      break;
    case kVjSpecialD:
      Put32(tcp + 4, Get32(tcp + 4) + lastData);
      break;
    default:
      if (changes & kVjNewU) {
        if (!Decode(f, length, &pos, &v)) return Fail();
        flags |= kUrg;
        Put16(tcp + 18, static_cast<uint16_t>(v));
      } else {
        flags &= ~kUrg;
      }
      if (changes & kVjNewW) {
        if (!Decode(f, length, &pos, &v)) return Fail();
        Put16(tcp + 14, static_cast<uint16_t>(Get16(tcp + 14) + v));
      }
      if (changes & kVjNewA) {
        if (!Decode(f, length, &pos, &v)) return Fail();
        Put32(tcp + 8, Get32(tcp + 8) + v);
      }
      if (changes & kVjNewS) {
        if (!Decode(f, length, &pos, &v)) return Fail();
        Put32(tcp + 4, Get32(tcp + 4) + v);
      }
  }
  v = 1;
  if ((changes & kVjNewI) && !Decode(f, length, &pos, &v)) return Fail();
  Put16(h + 4, static_cast<uint16_t>(Get16(h + 4) + v));
  tcp[13] = flags;
  const uint32_t total = static_cast<uint32_t>(hlen) + (length - pos);
  if (total > 0xFFFF || total > room) return Fail();
  Put16(h + 2, static_cast<uint16_t>(total));
  SetIpChecksum(h, ihl);
  Copy(s.header, h, hlen);
  if (at) {
    // Every byte of the frame's header is read: the rebuilt one goes over it and the room
    // before it, and the data stays where it is.
    *at = out = out + pos - hlen;
    Copy(out, h, hlen);
    return static_cast<uint16_t>(total);
  }
  Copy(out, h, hlen);
  Copy(out + hlen, f + pos, static_cast<uint16_t>(length - pos));
  return static_cast<uint16_t>(total);
}
