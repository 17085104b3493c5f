// RFC 1055 framing as the server receives it: END 0xC0 ends a frame, ESC 0xDB ESC_END 0xDC
// stands for 0xC0 and ESC ESC_ESC 0xDD for 0xDB.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include <string>

constexpr uint8_t kSlipEnd = 0xC0;
constexpr uint8_t kSlipEsc = 0xDB;
constexpr uint8_t kSlipEscEnd = 0xDC;
constexpr uint8_t kSlipEscEsc = 0xDD;

// A frame longer than any real one (a SLIP link's MTU is 1006 bytes, at most 1500 in practice):
// its bytes are not kept, and it is dropped at its END.
constexpr size_t kSlipMaxFrame = 2048;

class SlipDecoder {
 public:
  // Takes one byte; true when it ended a non-empty frame, which is then in *frame.
  // `badEscape` is set when an ESC was followed by something else (the byte is kept).
  // An END that closes an overlong frame gives false, and Dropped() counts it.
  bool Feed(uint8_t byte, std::string* frame, bool* badEscape);
  size_t Pending() const { return frame_.size(); }
  // Overlong frames dropped so far, and the length of the last one.
  uint64_t Dropped() const { return dropped_; }
  uint64_t LastDroppedLength() const { return lastDroppedLength_; }

 private:
  std::string frame_;
  uint64_t length_ = 0;  // of the frame so far, kept or not
  uint64_t dropped_ = 0;
  uint64_t lastDroppedLength_ = 0;
  bool escaped_ = false;
  bool bad_ = false;
};

// The frame as SLIP puts it on the line, both ENDs included.
std::string SlipEncode(const std::string& packet);
