// Bytes on their way to the PC, each with the time it is due; a trickle spaces them out.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <deque>
#include <string>

class Outbox {
 public:
  void SetTrickle(uint64_t ns) { trickleNs_ = ns; }
  // Bytes beyond kMaxQueued waiting are lost, as in a modem's full buffer.
  static constexpr size_t kMaxQueued = 65536;
  void Push(const std::string& bytes, uint64_t now);
  // The next byte if it is due by `now`.
  bool Pop(uint8_t* byte, uint64_t now);
  // When the next byte is due; UINT64_MAX when none waits.
  uint64_t NextDue() const;
  bool Empty() const { return queue_.empty(); }
  // What more it takes before its bytes are lost.
  size_t Room() const { return kMaxQueued - queue_.size(); }
  uint64_t trickle() const { return trickleNs_; }
  // How long from `now` until the bytes waiting are all out, with a trickle; 0 without.
  uint64_t BusyNs(uint64_t now) const;
  void Clear() { queue_.clear(); }

 private:
  struct Item {
    uint8_t byte;
    uint64_t due;
  };
  std::deque<Item> queue_;
  uint64_t trickleNs_ = 0;
  uint64_t lastDue_ = 0;
  bool any_ = false;
};
