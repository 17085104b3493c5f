// A scripted far end of the serial line for the tests of the model, the driver and the dialogue:
// it delivers queued bytes from given machine times on, and records everything the UART told it
// and when.
#pragma once
#include <stdint.h>

#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "machine/host/peer.h"

class ScriptPeer : public SerialPeer {
 public:
  struct Byte {
    uint8_t byte;
    uint64_t at;
  };
  struct Lines {
    bool dtr, rts, brk;
    uint64_t at;
  };
  struct Settings {
    uint32_t divisor;
    uint8_t lcr;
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
    for (const Byte& b : sent_) s += static_cast<char>(b.byte);
    return s;
  }
  const std::vector<Byte>& sent() const { return sent_; }
  const std::vector<Byte>& given() const { return given_; }   // bytes the PC was given, and when
  const std::vector<uint64_t>& asked() const { return asked_; }  // every time the UART asked for one
  const std::vector<Lines>& lines() const { return lines_; }
  const std::vector<Settings>& settings() const { return settings_; }
  int closes() const { return closes_; }
  size_t Pending() const { return incoming_.size(); }
  uint64_t NextDueAt() const { return incoming_.empty() ? UINT64_MAX : incoming_.front().at; }

  void FromPC(uint8_t byte, uint64_t now) override {
    sent_.push_back({byte, now});
    if (onByte) onByte(byte, now);
  }
  void ControlLines(bool dtr, bool rts, bool brk, uint64_t now) override { lines_.push_back({dtr, rts, brk, now}); }
  void LineSettings(uint32_t divisor, uint8_t lcr, uint64_t) override { settings_.push_back({divisor, lcr}); }
  bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t now) override {
    asked_.push_back(now);
    if (incoming_.empty() || incoming_.front().at > now) return false;
    *byte = incoming_.front().byte;
    *lineErrors = incoming_.front().errors;
    incoming_.pop_front();
    given_.push_back({*byte, now});
    return true;
  }
  uint8_t ModemStatus(uint64_t) override { return msr_; }
  void Close(uint64_t) override { ++closes_; }

 private:
  struct Incoming {
    uint8_t byte;
    uint64_t at;
    uint8_t errors;
  };
  std::deque<Incoming> incoming_;
  std::vector<Byte> sent_, given_;
  std::vector<uint64_t> asked_;
  std::vector<Lines> lines_;
  std::vector<Settings> settings_;
  uint8_t msr_ = 0;
  int closes_ = 0;
};
