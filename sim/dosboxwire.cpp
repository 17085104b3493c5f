#include "sim/dosboxwire.h"

bool DosboxDecoder::Feed(uint8_t byte, Event* event) {
  if (!escape_) {
    if (byte == 0xFF) {
      escape_ = true;
      return false;
    }
    *event = {false, byte};
    return true;
  }
  escape_ = false;
  *event = {byte != 0xFF, byte};
  return true;
}

std::string DosboxEncodeData(const std::string& bytes) {
  std::string out;
  for (char c : bytes) {
    out += c;
    if (static_cast<uint8_t>(c) == 0xFF) out += c;
  }
  return out;
}

std::string DosboxLineState(bool cts, bool dsr) {
  return std::string(1, '\xFF') + static_cast<char>((cts ? 1 : 0) | (dsr ? 2 : 0));
}
