// The SLIP framing and header compression cores (slip/) on std::string, for the simulator's
// IP side and its tests.
#pragma once
#include <stdint.h>

#include <string>

#include "slip/slip.h"
#include "slip/vj.h"

inline std::string SlipEncode(const std::string& packet) {
  const uint16_t n = static_cast<uint16_t>(packet.size() > 0xFFFF ? 0xFFFF : packet.size());
  std::string out(SlipEncodedMax(n), '\0');
  out.resize(SlipEncode(reinterpret_cast<const uint8_t*>(packet.data()), n,
                        reinterpret_cast<uint8_t*>(&out[0])));
  return out;
}

// Takes one byte; true when it ended a frame, which is then in *frame.
inline bool SlipFeed(SlipDecoder& decoder, uint8_t byte, std::string* frame, bool* badEscape) {
  if (!decoder.Feed(byte)) return false;
  frame->assign(reinterpret_cast<const char*>(decoder.Frame()), decoder.Length());
  *badEscape = decoder.BadEscape();
  return true;
}

inline VjType VjFrameType(const std::string& frame) {
  return VjFrameType(reinterpret_cast<const uint8_t*>(frame.data()),
                     static_cast<uint16_t>(frame.size() > 0xFFFF ? 0xFFFF : frame.size()));
}

// The frame for `packet`; a packet too long for a 16-bit length is left as it is.
template <uint8_t kSlots>
std::string VjCompress(VjCompressorOf<kSlots>& c, const std::string& packet, bool omitSlot = true) {
  if (packet.size() > 0xFFFF) return packet;
  std::string out(packet.size(), '\0');
  out.resize(c.Compress(reinterpret_cast<const uint8_t*>(packet.data()),
                        static_cast<uint16_t>(packet.size()), reinterpret_cast<uint8_t*>(&out[0]),
                        omitSlot));
  return out;
}

// The packet carried by `frame`; false when it is dropped.
inline bool VjUncompress(VjDecompressor& d, const std::string& frame, std::string* packet) {
  if (frame.size() > 0xFFFF - kVjMaxHeader) return false;
  std::string out(frame.size() + kVjMaxHeader, '\0');
  const uint16_t n = d.Uncompress(reinterpret_cast<const uint8_t*>(frame.data()),
                                  static_cast<uint16_t>(frame.size()),
                                  reinterpret_cast<uint8_t*>(&out[0]), static_cast<uint16_t>(out.size()));
  if (!n) return false;
  out.resize(n);
  *packet = out;
  return true;
}
