// Far memory for the DOS programs and drivers: a byte or word at any segment:offset, through FS
// (gcc never uses it), and the program's own segment. Part of the seam's DOS side: the packet
// drivers and their tools reach the PC's memory through these.
#pragma once
#include <stdint.h>

inline uint8_t FarPeekB(uint16_t seg, uint32_t off) {
  uint8_t v;
  asm volatile("movw %w1, %%fs\n\tmovb %%fs:(%2), %0" : "=q"(v) : "r"(seg), "r"(off) : "memory");
  return v;
}
inline uint16_t FarPeekW(uint16_t seg, uint32_t off) {
  uint16_t v;
  asm volatile("movw %w1, %%fs\n\tmovw %%fs:(%2), %0" : "=r"(v) : "r"(seg), "r"(off) : "memory");
  return v;
}
inline void FarPokeB(uint16_t seg, uint32_t off, uint8_t v) {
  asm volatile("movw %w0, %%fs\n\tmovb %b2, %%fs:(%1)" : : "r"(seg), "r"(off), "q"(v) : "memory");
}
inline void FarPokeW(uint16_t seg, uint32_t off, uint16_t v) {
  asm volatile("movw %w0, %%fs\n\tmovw %w2, %%fs:(%1)" : : "r"(seg), "r"(off), "r"(v) : "memory");
}
inline uint16_t CodeSegment() {
  uint16_t v;
  asm volatile("movw %%cs, %0" : "=r"(v));
  return v;
}
