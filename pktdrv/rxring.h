// The line's framing (RFC 1055): a receive decoder that fills a small ring of packet buffers one
// byte at a time (it runs in the receive interrupt) and the encoder's one-byte step.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "slip/slipbytes.h"


// The largest packet the line carries either way.
constexpr uint16_t kSlipMtu = 1006;
// Packets are handed over in the receive interrupt as soon as they end, so a buffer is full only
// while a hand-over is under way: one for that, one for the next frame.
constexpr uint8_t kSlipBuffers = 2;

struct SlipCounters {
  uint32_t packets;  // whole frames received
  uint32_t bytes;    // their bytes
  uint32_t errors;   // frames dropped as bad: overlong, a bad escape, a UART error inside them
  uint32_t lost;     // frames dropped for want of a free buffer
};

// The decoder's state. Buffers are filled in turn and handed on oldest first, so the full ones
// are a ring: `ready` of them from `oldest`, the one being filled right after them.
struct SlipRx {
  uint8_t* pool;        // kSlipBuffers buffers of `stride` bytes, each packet `headroom` into its own
  uint16_t stride;
  uint16_t headroom;
  uint16_t length[kSlipBuffers];
  uint16_t at;          // bytes of the frame being received
  uint8_t oldest;
  uint8_t ready;
  uint8_t state;        // one of the decoder's states (rxring.cpp)
  uint8_t spoilt;       // a frame was dropped since the last one kept
  uint8_t lostBefore[kSlipBuffers];  // for each kept frame: one was dropped just before it
  SlipCounters* counters;
};

void SlipRxStart(SlipRx& rx, uint8_t* pool, uint16_t headroom, SlipCounters* counters);
// One byte from the line.
void SlipRxByte(SlipRx& rx, uint8_t b);
// The frame being received is spoilt (the UART lost or garbled a byte): dropped up to its END.
void SlipRxSpoil(SlipRx& rx);
// The oldest whole packet (its length in *length), or nullptr when none waits.
uint8_t* SlipRxOldest(SlipRx& rx, uint16_t* length);
// A frame was dropped between the oldest packet and the one before it (compressed SLIP then
// drops what depends on it).
inline bool SlipRxLostBefore(const SlipRx& rx) { return rx.lostBefore[rx.oldest]; }
// Gives the oldest packet's buffer back.
void SlipRxRelease(SlipRx& rx);

// The line bytes for one packet byte: one, or an escape and its second byte. Gives how many.
inline uint8_t SlipEncode(uint8_t b, uint8_t out[2]) {
  if (b == kSlipEnd || b == kSlipEsc) {
    out[0] = kSlipEsc;
    out[1] = b == kSlipEnd ? kSlipEscEnd : kSlipEscEsc;
    return 2;
  }
  out[0] = b;
  return 1;
}
