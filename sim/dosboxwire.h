// The byte stream of DOSBox's nullmodem with transparent:0. Both ways FF FF is a data 0xFF.
// From DOS, FF c is the line state: bit 0 RTS, bit 1 DTR, bit 2 break. To DOS, FF c sets CTS
// (bit 0) and DSR (bit 1); bit 2 would be a break. An FF must never end a send() on its own.
#pragma once
#include <stdint.h>

#include <string>

class DosboxDecoder {
 public:
  struct Event {
    bool lines;       // a line state, else a data byte
    uint8_t value;
  };
  // Takes one byte from DOS; true when it completes an event.
  bool Feed(uint8_t byte, Event* event);

 private:
  bool escape_ = false;
};

// Data bytes for DOS with every 0xFF doubled.
std::string DosboxEncodeData(const std::string& bytes);
// The FF c that sets CTS and DSR.
std::string DosboxLineState(bool cts, bool dsr);
