// The compressed line (RFC 1144): every TCP header the stack sends is compressed, and whatever
// comes is taken as it is marked, plain IP or TCP with its header compressed or not; after a
// frame lost on the line, compressed headers are dropped until one names its connection again.
#include "pktdrv/driver.h"
#include "slip/vj.h"

namespace {
VjCompressor compressor;
VjDecompressor decompressor;
static_assert(kRxHeadroom == kVjMaxHeader, "a received packet's header is made whole in front of it");
uint8_t frame[kSlipMtu];                  // a packet to send, copied from the stack's memory, then
                                          // compressed where it lies
}  // namespace

uint8_t* LineReceived(uint8_t* received, uint16_t* length, bool lostBefore) {
  if (lostBefore) decompressor.Toss();
  uint8_t* packet = decompressor.UncompressInPlace(received, length);
  if (!packet) ++gRxCounters.errors;
  return packet;
}

bool LineSend(uint16_t seg, uint16_t off, uint16_t length) {
  for (uint16_t i = 0; i < length; ++i) frame[i] = FarByte(seg, (uint16_t)(off + i));
  return SendFrame(frame, compressor.Compress(frame, length, frame), 0, 0, 0);
}
