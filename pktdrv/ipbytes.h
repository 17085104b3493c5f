// The bytes of IP headers: a dotted address read, and (slip/netbytes.h) the Internet checksum and
// big-endian fields.
#pragma once
#include <stdint.h>

#include "slip/netbytes.h"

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

}  // namespace
