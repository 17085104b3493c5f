// The simulator's AT command-line reader and a fresh modem, with arbitrary bytes; each line's
// reading is also checked against the reader's own promises. Must never crash or hang.
#include <string>

#include "sim/atparse.h"
#include "sim/modem.h"
#include "tests/fuzz/harness.h"

namespace {
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

void CheckLine(const std::string& line) {
  const AtLine out = ParseAtLine(line);
  const size_t first = line.find_first_not_of(" \n");
  FUZZ_CHECK(out.empty == (first == std::string::npos), "blank line not told as empty");
  const bool at = first != std::string::npos && (line.compare(first, 2, "AT") == 0 || line.compare(first, 2, "at") == 0);
  FUZZ_CHECK(out.isAt == at, "AT prefix misread");
  if (!at) FUZZ_CHECK(out.commands.empty(), "commands read from a line without AT");
  for (size_t k = 0; k < out.commands.size(); ++k) {
    const AtCommand& c = out.commands[k];
    FUZZ_CHECK(!c.name.empty() && c.name.size() <= 2, "command name \"" + c.name + "\"");
    for (char ch : c.name) FUZZ_CHECK(ch == Upper(ch), "command name not in upper case");
    FUZZ_CHECK(c.value >= 0 && c.value <= 99999, "value beyond the cap");
    FUZZ_CHECK(c.setValue >= 0 && c.setValue <= 99999, "value to set beyond the cap");
    FUZZ_CHECK(c.hasValue || c.value == 0, "a value without a number");
    FUZZ_CHECK(c.op == 0 || c.op == '=' || c.op == '?', "S operation");
    FUZZ_CHECK(c.op == 0 || c.name == "S", "an operation on a command other than S");
    FUZZ_CHECK(c.dial.empty() || c.name == "D", "a dial string on a command other than D");
    if (c.name == "D") FUZZ_CHECK(k + 1 == out.commands.size(), "a command after the dial string");
    if (c.name == "D") FUZZ_CHECK(line.size() >= c.dial.size() && line.compare(line.size() - c.dial.size(), std::string::npos, c.dial) == 0,
                                  "the dial string is not the rest of the line");
  }
}

// A fresh modem fed the bytes, one a millisecond, and then ten seconds of quiet.
void FeedModem(const uint8_t* data, size_t size) {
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
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string piece;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] == '\r') {
      CheckLine(piece);
      piece.clear();
    } else {
      piece += static_cast<char>(data[i]);
    }
  }
  CheckLine(piece);
  FeedModem(data, size);
  return 0;
}
