#include "slip/slip.h"

bool SlipDecoder::Feed(uint8_t byte, std::string* frame, bool* badEscape) {
  if (byte == kSlipEnd) {
    escaped_ = false;
    const uint64_t length = length_;
    length_ = 0;
    if (length > kSlipMaxFrame) {
      ++dropped_;
      lastDroppedLength_ = length;
      frame_.clear();
      bad_ = false;
      return false;
    }
    if (frame_.empty()) return false;
    *frame = frame_;
    *badEscape = bad_;
    frame_.clear();
    bad_ = false;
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
  if (++length_ <= kSlipMaxFrame) frame_ += static_cast<char>(byte);
  return false;
}

std::string SlipEncode(const std::string& packet) {
  std::string out(1, static_cast<char>(kSlipEnd));
  for (unsigned char c : packet) {
    if (c == kSlipEnd) { out += static_cast<char>(kSlipEsc); out += static_cast<char>(kSlipEscEnd); }
    else if (c == kSlipEsc) { out += static_cast<char>(kSlipEsc); out += static_cast<char>(kSlipEscEsc); }
    else out += static_cast<char>(c);
  }
  out += static_cast<char>(kSlipEnd);
  return out;
}
