// What the driver's installer, TERMIN.COM and PKTPING.COM take from DOS: a text shown on the
// standard output, the vectors, the packet driver's signature and the call to a driver.
#pragma once
#include <stdint.h>

#include "machine/dos/far.h"
#include "machine/dos/psp.h"
#include "pktdrv/pktapi.h"

struct Text {
  char buffer[1200];
  uint16_t length;
  void Char(char c) {
    if (length < sizeof buffer) buffer[length++] = c;
  }
  void Str(const char* s) {
    while (*s) Char(*s++);
  }
  void Hex(uint32_t v, uint8_t digits) {
    while (digits--) Char("0123456789ABCDEF"[(v >> (4 * digits)) & 15]);
  }
  void Dec(uint32_t v) {
    char d[10];
    uint8_t n = 0;
    do d[n++] = (char)('0' + v % 10), v /= 10;
    while (v);
    while (n) Char(d[--n]);
  }
  void Show() {
    uint16_t ax = 0x4000;
    asm volatile("int $0x21" : "+a"(ax) : "b"((uint16_t)1), "c"(length), "d"(buffer) : "cc", "memory");
    length = 0;
  }
};

inline uint32_t DosGetVector(uint8_t n) {
  uint16_t seg, off, ax = (uint16_t)(0x3500 | n);
  asm volatile("pushw %%es\n\tint $0x21\n\tmovw %%es, %0\n\tpopw %%es" : "=r"(seg), "=b"(off), "+a"(ax) : : "memory");
  return (uint32_t)seg << 16 | off;
}

inline void DosSetVector(uint8_t n, uint32_t v) {
  asm volatile("pushw %%ds\n\tmovw %w1, %%ds\n\tint $0x21\n\tpopw %%ds"
               : : "a"((uint16_t)(0x2500 | n)), "r"((uint16_t)(v >> 16)), "d"((uint16_t)v) : "memory");
}

// A packet driver's handler begins with "PKT DRVR" 3 bytes in.
inline bool IsPacketDriver(uint32_t v) {
  if (!v) return false;
  for (uint8_t i = 0; i < 8; ++i)
    if (FarPeekB((uint16_t)(v >> 16), (uint16_t)(v + 3 + i)) != (uint8_t)"PKT DRVR"[i]) return false;
  return true;
}

// Says "NAME: not enough memory, it needs N bytes (P paragraphs)" and ends with exit code 8,
// DOS's number for it. For a start that found its block smaller than `bytes`: it runs on a stack
// at the block's top and touches no other memory (no BSS, which may lie outside the block).
[[noreturn]] inline void MemoryShortExit(const char* name, uint16_t bytes) {
  const char* const parts[4] = {name, ": not enough memory, it needs ", " bytes (", " paragraphs)\r\n"};
  uint16_t number = bytes;
  char line[96];
  char* p = line;
  for (uint8_t i = 0; i < 4; ++i) {
    for (const char* s = parts[i]; *s;) *p++ = *s++;
    if (i != 1 && i != 2) continue;  // a number after the 2nd and 3rd parts
    char digits[5], *d = digits + 5;
    uint16_t v = number;
    do *--d = (char)('0' + v % 10), v /= 10;
    while (v);
    while (d < digits + 5) *p++ = *d++;
    number = (uint16_t)((bytes + 15) >> 4);
  }
  uint16_t ax = 0x4000;
  asm volatile("int $0x21" : "+a"(ax) : "b"((uint16_t)1), "c"((uint16_t)(p - line)), "d"(line) : "cc", "memory");
  asm volatile("int $0x21" : : "a"((uint16_t)0x4C08));
  __builtin_unreachable();
}

// Calls the packet driver at software interrupt `vector` (INT n); true when it returned with the
// carry flag clear.
bool PktCall(uint8_t vector, PktRegs& r);
