// A scripted far end of the serial line for the driver's and the dialogue's tests: it records
// what the PC sent and when, and delivers queued bytes from given machine times on.
#pragma once
#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "machine/host/peer.h"

class ScriptPeer : public SerialPeer {
 public:
  struct Sent {
    uint8_t byte;
    uint64_t at;
  };
  struct Lines {
    bool dtr, rts, brk;
    uint64_t at;
  };

  // Bytes for the PC, due from machine time `at` on (0: at once), each with its line errors.
  void Queue(const std::string& bytes, uint64_t at = 0, uint8_t lineErrors = 0) {
    for (char c : bytes) incoming_.push_back({static_cast<uint8_t>(c), at, lineErrors});
  }
  void SetModemStatus(uint8_t msr) { msr_ = msr; }
  // Called for every byte the PC sends: lets a test answer commands.
  std::function<void(uint8_t, uint64_t)> onByte;

  std::string SentText() const {
    std::string s;
    for (const Sent& b : sent_) s += static_cast<char>(b.byte);
    return s;
  }
  const std::vector<Sent>& sent() const { return sent_; }
  const std::vector<Lines>& lines() const { return lines_; }
  size_t Pending() const { return incoming_.size(); }

  void FromPC(uint8_t byte, uint64_t now) override {
    sent_.push_back({byte, now});
    if (onByte) onByte(byte, now);
  }
  void ControlLines(bool dtr, bool rts, bool brk, uint64_t now) override { lines_.push_back({dtr, rts, brk, now}); }
  bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t now) override {
    if (incoming_.empty() || incoming_.front().at > now) return false;
    *byte = incoming_.front().byte;
    *lineErrors = incoming_.front().errors;
    incoming_.pop_front();
    return true;
  }
  uint8_t ModemStatus(uint64_t) override { return msr_; }

 private:
  struct Incoming {
    uint8_t byte;
    uint64_t at;
    uint8_t errors;
  };
  std::deque<Incoming> incoming_;
  std::vector<Sent> sent_;
  std::vector<Lines> lines_;
  uint8_t msr_ = 0;
};
