// RFC 1055 framing (the special bytes in slipbytes.h), for the simulator's line. Freestanding:
// fixed-size state, no library calls.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "slip/slipbytes.h"

// A frame longer than any real one (a SLIP link's MTU is 1006 bytes, at most 1500 in practice):
// its bytes are not kept, and it is dropped at its END.
const uint16_t kSlipMaxFrame = 2048;

// The receiving side; its state is all zero until the first byte (static storage needs no
// constructor run).
class SlipDecoder {
 public:
  void Reset();
  // Takes one byte; true when it ended a non-empty frame, which then stays in Frame() and
  // Length() until the next byte. BadEscape(): an ESC in it was followed by something else (the
  // byte is kept). An END that closes an overlong frame gives false, and Dropped() counts it.
  bool Feed(uint8_t byte);
  const uint8_t* Frame() const { return frame_; }
  uint16_t Length() const { return ready_; }
  bool BadEscape() const { return readyBad_; }
  uint16_t Pending() const { return kept_; }
  // Overlong frames dropped so far, and the length of the last one (at most 2^32 - 1).
  uint32_t Dropped() const { return dropped_; }
  uint32_t LastDroppedLength() const { return lastDroppedLength_; }

 private:
  uint8_t frame_[kSlipMaxFrame] = {};
  uint16_t kept_ = 0;    // bytes of the frame so far in frame_
  uint16_t ready_ = 0;   // the length of the frame just ended, 0 once more bytes come
  uint32_t length_ = 0;  // of the frame so far, kept or not
  uint32_t dropped_ = 0;
  uint32_t lastDroppedLength_ = 0;
  bool escaped_ = false;
  bool bad_ = false;
  bool readyBad_ = false;
};

// The longest line form of a packet of `length` bytes: every byte escaped, and both ENDs.
inline uint32_t SlipEncodedMax(uint16_t length) { return 2u * length + 2u; }
// Writes `packet` as SLIP puts it on the line, both ENDs included, to `out` (room for
// SlipEncodedMax(length) bytes); returns the bytes written.
uint32_t SlipEncode(const uint8_t* packet, uint16_t length, uint8_t* out);
