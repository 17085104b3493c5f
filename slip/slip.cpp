#include "slip/slip.h"

void SlipDecoder::Reset() {
  kept_ = ready_ = 0;
  length_ = dropped_ = lastDroppedLength_ = 0;
  escaped_ = bad_ = readyBad_ = false;
}

bool SlipDecoder::Feed(uint8_t byte) {
  if (ready_) {   // the frame handed out last is done with
    ready_ = 0;
    kept_ = 0;
  }
  if (byte == kSlipEnd) {
    escaped_ = false;
    const uint32_t length = length_;
    const bool bad = bad_;
    length_ = 0;
    bad_ = false;
    if (length > kSlipMaxFrame) {
      ++dropped_;
      lastDroppedLength_ = length;
      kept_ = 0;
      return false;
    }
    if (kept_ == 0) return false;
    ready_ = kept_;
    readyBad_ = bad;
    return true;
  }
  if (!escaped_ && byte == kSlipEsc) {
    escaped_ = true;
    return false;
  }
  if (escaped_) {
    escaped_ = false;
    if (byte == kSlipEscEnd) byte = kSlipEnd;
    else if (byte == kSlipEscEsc) byte = kSlipEsc;
    else bad_ = true;
  }
  if (length_ < 0xFFFFFFFFu) ++length_;
  if (length_ <= kSlipMaxFrame) frame_[kept_++] = byte;
  return false;
}

uint32_t SlipEncode(const uint8_t* packet, uint16_t length, uint8_t* out) {
  uint32_t n = 0;
  out[n++] = kSlipEnd;
  for (uint16_t i = 0; i < length; ++i) {
    const uint8_t c = packet[i];
    if (c == kSlipEnd) { out[n++] = kSlipEsc; out[n++] = kSlipEscEnd; }
    else if (c == kSlipEsc) { out[n++] = kSlipEsc; out[n++] = kSlipEscEsc; }
    else out[n++] = c;
  }
  out[n++] = kSlipEnd;
  return n;
}
