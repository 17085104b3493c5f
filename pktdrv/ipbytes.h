// The bytes of IP headers: a dotted address read, the Internet checksum, big-endian 16-bit fields.
#pragma once
#include <stdint.h>

namespace {  // each program keeps its own copies, as when they were written in its file
inline bool ParseIp(const char* s, uint8_t* a) {
  for (int i = 0; i < 4; ++i) {
    uint16_t v = 0;
    int digits = 0;
    while (*s >= '0' && *s <= '9' && digits < 3) v = (uint16_t)(v * 10 + (*s++ - '0')), ++digits;
    if (!digits || v > 255) return false;
    a[i] = (uint8_t)v;
    if (i < 3 && *s++ != '.') return false;
  }
  return *s == 0;
}

inline uint16_t Checksum(const uint8_t* p, uint16_t n) {
  uint32_t sum = 0;
  for (uint16_t i = 0; i + 1 < n; i += 2) sum += (uint16_t)(p[i] << 8 | p[i + 1]);
  if (n & 1) sum += (uint16_t)(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xFFFF) + (sum >> 16);
  return (uint16_t)~sum;
}
inline void Put16(uint8_t* p, uint16_t v) { p[0] = (uint8_t)(v >> 8), p[1] = (uint8_t)v; }
inline uint16_t Get16(const uint8_t* p) { return (uint16_t)(p[0] << 8 | p[1]); }
}  // namespace
