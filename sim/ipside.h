// What the terminal server hands a logged-in SLIP line to: an IP network behind the server.
#pragma once
#include <stdint.h>

#include <string>

class IpSide {
 public:
  virtual ~IpSide() = default;
  // The address the server announces to the PC.
  virtual std::string PcAddress() const = 0;
  // The line switched to SLIP for an accepted login: a fresh IP session.
  virtual void Begin(uint64_t now) = 0;
  // One SLIP frame's contents from the PC; `damaged` when its framing was broken.
  virtual void FromPC(const std::string& frame, bool damaged, uint64_t now) = 0;
  // SLIP bytes (whole frames) for the PC, taken out. The line is busy `lineBusyNs` with what
  // already waits for it (UINT64_MAX: it takes nothing now) and needs `byteNs` for each byte
  // (0: it takes bytes as fast as they come); its buffer has room for `roomBytes` more, and
  // never gets more than that (a frame cut at a full buffer would reach the PC as garbage).
  // What it cannot take soon waits here as whole packets, a bounded time's worth of the line.
  virtual std::string TakeOutput(uint64_t lineBusyNs, uint64_t byteNs, size_t roomBytes) = 0;
  // The line dropped: the session ends and frees what it held.
  virtual void End(uint64_t now, const std::string& why) = 0;
};
