// The compressed line (RFC 1144): every TCP header the stack sends is compressed, and whatever
// comes is taken as it is marked, plain IP or TCP with its header compressed or not; after a
// frame lost on the line, compressed headers are dropped until one names its connection again.
#include "pktdrv/driver.h"
#include "slip/vj.h"

namespace {
VjCompressorOf<kVjFewSlots> compressor;  // a peer takes any slot: fewer is memory saved
VjDecompressor decompressor;
static_assert(kRxHeadroom == kVjMaxHeader, "a received packet's header is made whole in front of it");
uint8_t head[kVjMaxHeader];  // a packet's headers, copied from the caller's memory, then compressed
                             // where they lie
}  // namespace

uint8_t* LineReceived(uint8_t* received, uint16_t* length, bool lostBefore) {
  if (lostBefore) decompressor.Toss();
  uint8_t* packet = decompressor.UncompressInPlace(received, length);
  if (!packet) ++gRxCounters.errors;
  return packet;
}

bool LineSend(uint16_t seg, uint16_t off, uint16_t length) {
  const uint16_t n = length < sizeof head ? length : (uint16_t)sizeof head;
  for (uint16_t i = 0; i < n; ++i) head[i] = FarByte(seg, (uint16_t)(off + i));
  uint16_t from;
  const uint16_t h = compressor.CompressHeader(head, length, head, &from);
  return SendFrame(head, h, seg, (uint16_t)(off + from), (uint16_t)(length - from));
}
