// A packet driver hidden behind a program that hooked its vector after it: such a program keeps
// the vector it chains to in its own memory block. Header-only, so that each program (the
// drivers' installers among them) keeps its own copy out of any resident part.
#pragma once
#include <stdint.h>

#include "pktdrv/dos.h"

// A far pointer to a packet driver in the memory block holding the handler `v` (other than `v`
// itself); 0 when none is found, `v` lies in no block, or the memory arena cannot be walked.
__attribute__((noinline)) inline uint32_t DriverBehind(uint32_t v) {
  if (!v) return 0;
  uint16_t es, bx;
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es" : "=r"(es), "=b"(bx) : "a"((uint16_t)0x5200) : "memory");
  uint16_t mcb = FarPeekW(es, (uint16_t)(bx - 2));
  const uint32_t at = (v >> 16) * 16 + (uint16_t)v;
  for (uint16_t guard = 0; guard < 2000; ++guard) {
    const uint8_t kind = FarPeekB(mcb, 0);
    const uint16_t size = FarPeekW(mcb, 3), block = (uint16_t)(mcb + 1);
    if (kind != 'M' && kind != 'Z') return 0;
    if (at >= (uint32_t)block * 16 && at < ((uint32_t)block + size) * 16) {
      const uint16_t bytes = size >= 0x1000 ? 0xFFF0 : (uint16_t)(size * 16);
      for (uint16_t off = 0; off + 4 <= bytes; ++off) {
        const uint32_t p = (uint32_t)FarPeekW(block, (uint16_t)(off + 2)) << 16 | FarPeekW(block, off);
        if (p != v && IsPacketDriver(p)) return p;
      }
      return 0;
    }
    if (kind == 'Z') return 0;
    mcb = (uint16_t)(block + size);
  }
  return 0;
}
