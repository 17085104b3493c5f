// Reassembly of the PC's fragmented IPv4 packets, with bounded memory and time, so that the
// network behind the server only ever sees whole packets. A fragment whose header checksum is
// wrong is dropped alone. Exact repeats of a fragment are ignored; any other overlap, a packet
// that would pass 65535 bytes, or a second, different end discards the packet's fragments.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <map>
#include <string>
#include <tuple>
#include <vector>

class IpReassembler {
 public:
  struct Limits {
    size_t packets = 32;                           // unfinished packets held at once
    size_t bytes = 128 * 1024;                     // what they hold, with kPieceCost a fragment
    uint64_t timeoutNs = 60ull * 1000000000ull;    // from a packet's first fragment to its last
  };
  // What a held fragment costs beyond its bytes (its bookkeeping), so that many tiny fragments
  // are bounded too.
  static constexpr size_t kPieceCost = 64;

  IpReassembler() = default;
  explicit IpReassembler(const Limits& limits) : limits_(limits) {}

  // `packet` is an IPv4 packet whose header was checked and whose length is its total length.
  // True with `*whole` set when it is whole (not a fragment) or completes its packet; false when
  // it is held or dropped. `*dropped` gets a line for each packet given up on the way.
  bool Add(const std::string& packet, uint64_t now, std::string* whole, std::vector<std::string>* dropped);
  // Gives up the packets whose fragments did not all come in time.
  void Expire(uint64_t now, std::vector<std::string>* dropped);
  void Clear();

  size_t packets() const { return trains_.size(); }
  size_t heldBytes() const { return held_; }

 private:
  using Key = std::tuple<uint32_t, uint32_t, uint8_t, uint16_t>;   // source, destination, protocol, id
  struct Train {
    uint64_t started = 0;
    std::string header;              // the first fragment's, once it came
    std::map<size_t, std::string> pieces;   // by offset into the payload
    size_t end = SIZE_MAX;           // the payload's length, once the last fragment came
    size_t got = 0, cost = 0;
  };
  void Discard(std::map<Key, Train>::iterator t, const std::string& why, std::vector<std::string>* dropped);
  static std::string Name(const Key& k);

  Limits limits_;
  std::map<Key, Train> trains_;
  size_t held_ = 0;
};
