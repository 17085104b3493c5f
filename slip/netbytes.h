// The bytes of IP headers: big-endian 16- and 32-bit fields and the Internet checksum.
// Freestanding, for the DOS programs and drivers as well as the host's simulator.
#pragma once
#include <stdint.h>

// Each file keeps its own copies (the compiler then inlines or drops each as for a function of
// that file).
namespace {
inline uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
inline uint32_t Get32(const uint8_t* p) { return (uint32_t)Get16(p) << 16 | Get16(p + 2); }
inline void Put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)(v >> 8), p[1] = (uint8_t)v; }
inline void Put32(uint8_t* p, uint32_t v) { Put16(p, (uint16_t)(v >> 16)), Put16(p + 2, (uint16_t)v); }

// The ones' complement sum of `n` bytes (an odd last byte as the high half of a word), carried on
// from `sum`, folded to 16 bits but not inverted.
inline uint32_t OnesSum(const uint8_t* p, uint16_t n, uint32_t sum = 0) {
  for (uint16_t i = 0; i + 1 < n; i += 2) sum += (uint16_t)(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += (uint16_t)(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return sum;
}
// The Internet checksum of `n` bytes.
inline uint16_t Checksum(const uint8_t* p, uint16_t n) {
  uint32_t sum = 0;
  for (uint16_t i = 0; i + 1 < n; i += 2) sum += (uint16_t)(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += (uint16_t)(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint16_t)~sum;
}
}  // namespace
