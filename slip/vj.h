// Van Jacobson TCP/IP header compression (RFC 1144) for compressed SLIP. A frame's first byte
// says what it holds: 0x4x a plain IP packet, 0x7x an uncompressed TCP packet whose protocol
// field carries its connection slot, 0x80 and up a compressed TCP header and the data.
// Freestanding: fixed-size state (134 bytes a slot: about 2 KB each way at 16), no library calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

enum class VjType : uint8_t { kIp, kUncompressedTcp, kCompressedTcp, kError };

VjType VjFrameType(const uint8_t* frame, uint16_t length);

// Change mask bits of a compressed header.
const uint8_t kVjNewC = 0x40, kVjNewI = 0x20, kVjPush = 0x10, kVjNewS = 0x08, kVjNewA = 0x04,
              kVjNewW = 0x02, kVjNewU = 0x01;
const uint8_t kVjSpecialI = kVjNewS | kVjNewW | kVjNewU;            // echoed interactive data
const uint8_t kVjSpecialD = kVjNewS | kVjNewA | kVjNewW | kVjNewU;  // one-way data
// Slot numbers a frame may carry: a decompressor keeps them all, a compressor may use fewer.
const uint8_t kVjSlots = 16;
const uint16_t kVjMaxHeader = 128;   // IP and TCP headers with their options

// What one connection slot remembers: the IP and TCP headers last sent or received in it.
struct VjSlot {
  uint8_t header[kVjMaxHeader];
  uint16_t length;   // of header; 0 for a slot never filled
  uint32_t used;     // compressor only: when the slot was last used, 0 never
};

// The sending side: IP packets in, frames out, its connections in `kSlots` slots (1 to kVjSlots;
// the peer takes any slot number as it comes). Starts all zero: every slot free. Built for the
// slot counts vj.cpp lists.
template <uint8_t kSlots>
class VjCompressorOf {
  static_assert(kSlots >= 1 && kSlots <= kVjSlots, "slot numbers a peer takes");

 public:
  void Reset();
  // Writes the frame for the IP packet `packet` to `out` (room for `length` bytes: a frame is
  // never longer than its packet) and returns its length. `out` is either `packet` itself (the
  // frame written over the packet: every header byte is read before the shorter frame header
  // reaches it, and the data moves down) or apart from it.
  // `omitSlot`: leave out the slot number when it is the one sent last.
  uint16_t Compress(const uint8_t* packet, uint16_t length, uint8_t* out, bool omitSlot = true);
  // The same without the data: `packet` needs to hold only its headers (the first kVjMaxHeader
  // bytes, or all of a shorter packet), and `out` (room for as many; `packet` itself or apart
  // from it) receives the frame's start, its length given. The frame goes on with the packet's
  // bytes from *from to its end.
  uint16_t CompressHeader(const uint8_t* packet, uint16_t length, uint8_t* out, uint16_t* from,
                          bool omitSlot = true);

 private:
  uint16_t Uncompressed(const uint8_t* packet, uint8_t slot, uint16_t hlen, uint8_t* out,
                        uint16_t* from);
  VjSlot slots_[kSlots] = {};
  uint32_t clock_ = 0;        // counts slot uses, for the least recently used
  uint8_t lastSent_ = 0xFF;   // the slot of the last TCP frame, 0xFF none
};

using VjCompressor = VjCompressorOf<kVjSlots>;
// Where memory is short (the DOS drivers): a few connections at a time get compressed headers,
// one more makes the least recently used one's next packet go whole.
const uint8_t kVjFewSlots = 4;

// The receiving side: frames in, IP packets out. Starts tossing: nothing known yet.
class VjDecompressor {
 public:
  void Reset();
  // Writes the IP packet carried by `frame` to `out` (room for `room` bytes; a compressed
  // frame grows by up to kVjMaxHeader) and returns its length; 0 when the frame is dropped: a
  // malformed one (which starts a toss), or a compressed one without a slot number while
  // tossing. `out` must not overlap `frame` (UncompressInPlace below works where it lies).
  uint16_t Uncompress(const uint8_t* frame, uint16_t length, uint8_t* out, uint16_t room);
  // The same where the frame lies, which has kVjMaxHeader bytes of room before it: a rebuilt
  // header is written before the frame's data, ending where the data begins. Gives where the
  // packet starts (its length in *length); nullptr when the frame is dropped.
  uint8_t* UncompressInPlace(uint8_t* frame, uint16_t* length);
  // A frame was lost on the line: compressed frames are dropped until one names its slot.
  void Toss() { synced_ = false; }
  bool tossing() const { return !synced_; }

 private:
  uint16_t Fail() { synced_ = false; return 0; }
  // `at` non-null: in place, the packet's start given there and `out` unused.
  uint16_t Rebuild(const uint8_t* frame, uint16_t length, uint8_t* out, uint16_t room, uint8_t** at);
  VjSlot slots_[kVjSlots] = {};
  uint8_t last_ = 0;        // the slot of the last TCP frame
  bool synced_ = false;
};
