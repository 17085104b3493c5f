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
  // SLIP bytes (whole frames) for the PC, taken out.
  virtual std::string TakeOutput() = 0;
  // The line dropped: the session ends and frees what it held.
  virtual void End(uint64_t now, const std::string& why) = 0;
};
