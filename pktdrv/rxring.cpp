// The receive decoder: escapes undone as the bytes come, a frame kept when its END arrives.
#include "pktdrv/rxring.h"

namespace {
// Turns the line's bytes into whole packets held in a ring of buffers. SlipRxStart must run first;
// after that each byte moves the state on, and an END files the frame under way or closes a
// dropped one. The oldest packet is read in place and keeps its buffer until released.
enum : uint8_t { kData, kEscaped, kDropping };

uint8_t* Filling(SlipRx& rx) {
  // With oldest 1 and ready 1 the sum 2 wraps to 0. Were all buffers full, this would name the
  // oldest packet, so Store checks that first.
  uint8_t i = (uint8_t)(rx.oldest + rx.ready);
  if (i >= kSlipBuffers) i = (uint8_t)(i - kSlipBuffers);
  return rx.pool + (uint16_t)(i * rx.stride) + rx.headroom;
}

void Store(SlipRx& rx, uint8_t b) {
  if (rx.ready == kSlipBuffers) {
    ++rx.counters->lost;
    rx.state = kDropping, rx.spoilt = 1;
  } else if (rx.at == kSlipMtu) {
    ++rx.counters->errors;
    rx.state = kDropping, rx.spoilt = 1;
  } else {
    Filling(rx)[rx.at++] = b;
  }
}
}  // namespace

void SlipRxStart(SlipRx& rx, uint8_t* pool, uint16_t headroom, SlipCounters* counters) {
  rx.pool = pool;
  rx.headroom = headroom;
  rx.stride = (uint16_t)(headroom + kSlipMtu);
  rx.at = 0;
  rx.oldest = 0;
  rx.ready = 0;
  rx.state = kData;
  rx.spoilt = 0;
  rx.counters = counters;
}

void SlipRxSpoil(SlipRx& rx) {
  // A frame already being dropped has been counted.
  if (rx.state != kDropping) ++rx.counters->errors;
  rx.state = kDropping, rx.spoilt = 1;
}

void SlipRxByte(SlipRx& rx, uint8_t b) {
  if (b == kSlipEnd) {
    if (rx.state == kEscaped) {
      ++rx.counters->errors;  // an escape with nothing behind it
      rx.spoilt = 1;
    } else if (rx.state == kData && rx.at) {
      uint8_t i = (uint8_t)(rx.oldest + rx.ready);
      if (i >= kSlipBuffers) i = (uint8_t)(i - kSlipBuffers);
      rx.length[i] = rx.at;
      rx.lostBefore[i] = rx.spoilt;
      rx.spoilt = 0;
      ++rx.ready;
      ++rx.counters->packets;
      rx.counters->bytes += rx.at;
    }
    rx.state = kData;
    rx.at = 0;
    return;
  }
  switch (rx.state) {
    case kDropping:
      return;
    case kEscaped:
      if (b != kSlipEscEnd && b != kSlipEscEsc) {
        ++rx.counters->errors;
        rx.state = kDropping, rx.spoilt = 1;
        return;
      }
      // Set before Store, which may change it to dropping.
      rx.state = kData;
      Store(rx, b == kSlipEscEnd ? kSlipEnd : kSlipEsc);
      return;
    default:
      if (b == kSlipEsc) rx.state = kEscaped;
      else Store(rx, b);
  }
}

uint8_t* SlipRxOldest(SlipRx& rx, uint16_t* length) {
  if (!rx.ready) return nullptr;
  *length = rx.length[rx.oldest];
  return rx.pool + (uint16_t)(rx.oldest * rx.stride) + rx.headroom;
}

void SlipRxRelease(SlipRx& rx) {
  if (!rx.ready) return;
  // Together the two steps keep oldest + ready on the same slot (0 + 1 becomes 1 + 0), so a partly
  // received frame stays where it is.
  --rx.ready;
  if (++rx.oldest == kSlipBuffers) rx.oldest = 0;
}
