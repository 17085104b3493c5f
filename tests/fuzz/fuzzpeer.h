// The far end of the line driven by the fuzzer's bytes: a small script of what the modem and the
// server send and when, the modem-status lines, and keys pressed on the PC's keyboard.
//
// Each script step is one byte, some with bytes after them:
//   00-2F  the next (n + 1) bytes are sent, one a character time
//   30-3F  one of 16 canned answers of the modem and the server is sent
//   40-7F  silence for (n - 0x3F) quarters of a receive time-out
//   80-9F  wait (up to one receive time-out) until the PC has sent a carriage return
//   A0-AF  the next byte is sent with line errors (parity, framing, break: LSR bits 2 to 4)
//   B0-BF  the modem-status inputs become the low nibble (CTS, DSR, RI, DCD)
//   C0-FF  the next byte is pressed on the keyboard
// Bytes sent and keys pressed never hold a byte of the secret password range (they are moved out
// of it). Once the script has ended and the PC has taken every byte, a key (Esc) is pressed, so
// that every later wait ends at once.
#pragma once
#include <stdint.h>

#include <string>

#include "machine/host/peer.h"
#include "tests/fuzz/harness.h"

// The password typed when the dialer asks for it: bytes no program text, no script byte and no
// key of the script ever holds, so that any of them seen anywhere is the password leaking.
const uint8_t kSecretFirst = 0xE0, kSecretLast = 0xEF;
extern const char kSecretPassword[];
bool IsSecretByte(uint8_t b);

class FuzzPeer : public SerialPeer {
 public:
  // `silenceBudgetNs`: the script's silences and waits for a carriage return stop counting beyond
  // this much machine time (silence is what a run's real time goes into).
  // On COM`port` (1 to 4).
  FuzzPeer(int port, const std::string& script, uint64_t silenceBudgetNs);

  void FromPC(uint8_t byte, uint64_t now) override;
  void ControlLines(bool dtr, bool rts, bool brk, uint64_t now) override;
  bool ToPC(uint8_t* byte, uint8_t* lineErrors, uint64_t now) override;
  uint8_t ModemStatus(uint64_t now) override;
  uint64_t NextAdvanceAt(uint64_t) override { return UINT64_MAX; }  // the script runs as bytes are asked for
  uint64_t QuietUntil(uint64_t now) override;
  uint64_t InputsSteadyUntil(uint64_t) override { return UINT64_MAX; }  // they change in ToPC only

  size_t delivered() const { return given_.size(); }
  const std::string& given() const { return given_; }  // every byte given to the PC, in order
  int keysPressed() const { return keys_; }
  const std::string& sent() const { return sent_; }
  bool dtr() const { return dtr_; }
  // Called at every byte the PC sends and every byte given to it (the target's checks).
  void (*onEvent)() = nullptr;

 private:
  void Run(uint64_t now);  // carries out the steps due by `now`, up to the next byte to send
  bool Drained() const;  // the PC has taken every byte given to it
  uint8_t Next() { return at_ < script_.size() ? static_cast<uint8_t>(script_[at_++]) : 0; }

  int port_;
  std::string script_;
  size_t at_ = 0;
  std::string outgoing_;    // bytes of the current send step not yet given
  uint8_t outgoingErrors_ = 0;
  uint64_t silentUntil_ = 0;
  uint64_t silenceLeft_;
  bool waitingForReturn_ = false;
  uint64_t waitStart_ = 0, waitUntil_ = 0;
  size_t returnsSeen_ = 0, returnsWanted_ = 0;
  uint8_t msr_ = 0x30;      // CTS and DSR on
  bool ended_ = false;
  std::string given_;
  int keys_ = 0;
  std::string sent_;
  bool dtr_ = false;
};
