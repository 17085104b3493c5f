// The fuzzing entry point: arbitrary bytes into the command-line reader and a fresh modem.
#include "sim/atparse.h"
#include "sim/modem.h"

void AtFuzzBytes(const uint8_t* data, size_t size) {
  std::string piece;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\r') {
      ParseAtLine(piece);
      piece.clear();
    } else {
      piece += static_cast<char>(data[i]);
    }
  }
  ParseAtLine(piece);

  Scenario scenario;
  scenario.dialMs = 1;
  SimLog log;
  Modem modem(scenario, log);
  modem.BeginSession(0);
  uint64_t now = 0;
  uint8_t out;
  for (size_t i = 0; i < size; ++i) {
    now += 1000000;   // 1 ms a byte: dials complete, escapes need their guard time
    modem.FromPC(data[i], now);
    while (modem.ToPC(&out, now)) {}
  }
  modem.Advance(now + 10000000000ull);
  while (modem.ToPC(&out, now + 10000000000ull)) {}
}
