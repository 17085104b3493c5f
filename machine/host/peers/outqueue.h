// Bytes queued for a non-blocking descriptor, written as it takes them: the TCP and the tty peers'
// way out.
#pragma once
#include <stdint.h>

#include <deque>

class OutQueue {
 public:
  enum class Kind { kSocket, kFile };  // a socket is sent to without SIGPIPE

  void Push(uint8_t byte) { bytes_.push_back(byte); }
  bool empty() const { return bytes_.empty(); }
  void Clear() { bytes_.clear(); }
  // Writes what `fd` takes now; false when it failed for good (the line is gone).
  bool Flush(int fd, Kind kind);
  // At the end: gives what is still queued a moment (about a second) to leave; false as Flush.
  bool Drain(int fd, Kind kind);

 private:
  std::deque<uint8_t> bytes_;
};
