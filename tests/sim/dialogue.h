// A modem on explicit time for the tests: type at it, let time pass, read what came back.
#pragma once
#include <memory>
#include <string>

#include "sim/modem.h"
#include "sim/scenario.h"
#include "sim/simlog.h"

constexpr uint64_t kMsNs = 1000000;

struct Dialogue {
  Scenario scenario;
  SimLog log;
  std::unique_ptr<Modem> modem;
  uint64_t now = 0;
  std::string rx;

  explicit Dialogue(const Scenario& s = Scenario()) : scenario(s) {
    modem = std::make_unique<Modem>(scenario, log);
    modem->BeginSession(0);
    modem->SetLines(true, true, false, 0);   // the DTR and RTS the program found: on
  }
  // One byte a millisecond, about what 9600 bit/s gives.
  void Type(const std::string& s, uint64_t gapMs = 1) {
    for (char c : s) {
      now += gapMs * kMsNs;
      modem->FromPC(static_cast<uint8_t>(c), now);
      Drain();
    }
  }
  void Wait(uint64_t ms) {
    for (uint64_t i = 0; i < ms; ++i) {
      now += kMsNs;
      modem->Advance(now);
      Drain();
    }
  }
  void Dtr(bool on) { modem->SetLines(on, on, false, now); }
  void Drain() {
    uint8_t b;
    while (modem->ToPC(&b, now)) rx += static_cast<char>(b);
  }
  std::string Take() {
    std::string out;
    out.swap(rx);
    return out;
  }
  // Dials the default number and waits for the call; the CONNECT line is taken.
  void Connect() {
    Type("atd 5551234\r");
    Wait(scenario.dialMs + 10);
    Take();
  }
  // From a call up to SLIP with the built-in account.
  void LogIn() {
    Type("\r");
    Type("demo\r");
    Type("zarn\r");
    Type("slip\r");
    Take();
  }
  bool Dcd() const { return modem->Status() & 0x80; }
};
