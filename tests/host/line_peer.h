// A tiny scripted far end for the model's own tests: queued bytes for the PC (each due from a
// machine time on), and a record of everything the UART told it.
#pragma once
#include <stdint.h>

#include <deque>
#include <string>
#include <vector>

#include "machine/host/peer.h"

class LinePeer : public SerialPeer {
 public:
  struct Event {
    uint8_t byte;
    uint64_t at;
  };
  struct Lines {
    bool dtr, rts, brk;
  };
  struct Settings {
    uint32_t divisor;
    uint8_t lcr;
  };

  void Queue(const std::string& bytes, uint64_t at = 0, uint8_t errors = 0) {
    for (char c : bytes) incoming.push_back({uint8_t(c), at, errors});
  }

  void FromPC(uint8_t byte, uint64_t now) override { sent.push_back({byte, now}); }
  void ControlLines(bool dtr, bool rts, bool brk, uint64_t) override { lines.push_back({dtr, rts, brk}); }
  void LineSettings(uint32_t divisor, uint8_t lcr, uint64_t) override { settings.push_back({divisor, lcr}); }
  bool ToPC(uint8_t* byte, uint8_t* errors, uint64_t now) override {
    asked.push_back(now);
    if (incoming.empty() || incoming.front().at > now) return false;
    *byte = incoming.front().byte;
    *errors = incoming.front().errors;
    incoming.pop_front();
    given.push_back({*byte, now});
    return true;
  }
  uint8_t ModemStatus(uint64_t) override { return msr; }
  void Close(uint64_t) override { ++closes; }

  struct Incoming {
    uint8_t byte;
    uint64_t at;
    uint8_t errors;
  };
  std::deque<Incoming> incoming;
  std::vector<Event> sent, given;
  std::vector<uint64_t> asked;
  std::vector<Lines> lines;
  std::vector<Settings> settings;
  uint8_t msr = 0;
  int closes = 0;
};
