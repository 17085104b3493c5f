// Van Jacobson TCP/IP header compression (RFC 1144) for compressed SLIP. A frame's first byte
// says what it holds: 0x4x a plain IP packet, 0x7x an uncompressed TCP packet whose protocol
// field carries its connection slot, 0x80 and up a compressed TCP header and the data.
#pragma once
#include <stdint.h>

#include <string>
#include <vector>

enum class VjType { kIp, kUncompressedTcp, kCompressedTcp, kError };

VjType VjFrameType(const std::string& frame);

// Change mask bits of a compressed header.
constexpr uint8_t kVjNewC = 0x40, kVjNewI = 0x20, kVjPush = 0x10, kVjNewS = 0x08,
                  kVjNewA = 0x04, kVjNewW = 0x02, kVjNewU = 0x01;
constexpr uint8_t kVjSpecialI = kVjNewS | kVjNewW | kVjNewU;  // echoed interactive data
constexpr uint8_t kVjSpecialD = kVjNewS | kVjNewA | kVjNewW | kVjNewU;  // one-way data
constexpr int kVjSlots = 16;
constexpr size_t kVjMaxHeader = 128;

// The sending side: IP packets in, frames out.
class VjCompressor {
 public:
  explicit VjCompressor(int slots = kVjSlots);
  // The frame for `packet`. `omitSlot`: leave out the slot number when it is the one sent last.
  std::string Compress(const std::string& packet, bool omitSlot = true);

 private:
  struct Slot {
    std::string header;  // IP and TCP headers of the last packet sent in this slot
  };
  std::string Uncompressed(const std::string& packet, int slot, size_t hlen);
  std::vector<Slot> slots_;
  std::vector<int> recent_;  // slot numbers, most recently used first
  int lastSent_ = -1;
};

// The receiving side: frames in, IP packets out.
class VjDecompressor {
 public:
  explicit VjDecompressor(int slots = kVjSlots);
  // The IP packet carried by `frame`; false when it is dropped: a malformed frame (which starts
  // a toss), or a compressed frame without a slot number while tossing.
  bool Uncompress(const std::string& frame, std::string* packet);
  // A frame was lost on the line: compressed frames are dropped until one names its slot.
  void Toss() { toss_ = true; }
  bool tossing() const { return toss_; }

 private:
  bool Fail() { toss_ = true; return false; }
  std::vector<std::string> slots_;  // "" a slot never filled
  int lastReceived_ = -1;
  bool toss_ = true;
};
