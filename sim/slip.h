// RFC 1055 framing as the server receives it: END 0xC0 ends a frame, ESC 0xDB ESC_END 0xDC
// stands for 0xC0 and ESC ESC_ESC 0xDD for 0xDB.
#pragma once
#include <stdint.h>

#include <string>

constexpr uint8_t kSlipEnd = 0xC0;
constexpr uint8_t kSlipEsc = 0xDB;
constexpr uint8_t kSlipEscEnd = 0xDC;
constexpr uint8_t kSlipEscEsc = 0xDD;

class SlipDecoder {
 public:
  // Takes one byte; true when it ended a non-empty frame, which is then in *frame.
  // `badEscape` is set when an ESC was followed by something else (the byte is kept).
  bool Feed(uint8_t byte, std::string* frame, bool* badEscape);
  size_t Pending() const { return frame_.size(); }

 private:
  std::string frame_;
  bool escaped_ = false;
  bool bad_ = false;
};

// The frame as SLIP puts it on the line, both ENDs included.
std::string SlipEncode(const std::string& packet);
