// What the driver takes from the PC. The ports, the interrupt flag and the vectors come through
// the machine seam; the rest is what a packet driver works on besides: the callers' memory (far
// pointers, seg << 16 | off), its own segment, the BIOS tick count, the block DOS gave it, and its
// two entries' vector values. On DOS all of it is inline here, so that the resident part links
// none of the run time; on the host the PC model and a test's memory stand in for it.
#pragma once
#include <stdint.h>

#include "machine/machine.h"

#if PKTDRV_DOS
#include "machine/dos/far.h"

inline uint8_t PortIn(uint16_t port) {
  uint8_t v;
  asm volatile("inb %1, %0" : "=a"(v) : "Nd"(port));
  return v;
}
inline void PortOut(uint16_t port, uint8_t value) { asm volatile("outb %0, %1" : : "a"(value), "Nd"(port)); }
inline void DisableInterrupts() { asm volatile("cli" : : : "memory"); }
inline void EnableInterrupts() { asm volatile("sti" : : : "memory"); }
// The vector table itself: the driver changes it with interrupts off, without calling DOS.
inline InterruptVector GetInterruptVector(uint8_t n) {
  return InterruptVector{(uint32_t)FarPeekW(0, (uint16_t)(n * 4 + 2)) << 16 | FarPeekW(0, (uint16_t)(n * 4))};
}
inline void SetInterruptVector(uint8_t n, InterruptVector v) {
  FarPokeW(0, (uint16_t)(n * 4), (uint16_t)v.raw);
  FarPokeW(0, (uint16_t)(n * 4 + 2), (uint16_t)(v.raw >> 16));
}

inline uint8_t FarByte(uint16_t seg, uint16_t off) { return FarPeekB(seg, off); }
inline void FarCopy(uint32_t to, const uint8_t* from, uint16_t n) {
  uint32_t di = (uint16_t)to, si = (uint16_t)(uintptr_t)from, cx = n;
  asm volatile("pushw %%es\n\tmovw %w3, %%es\n\trep movsb\n\tpopw %%es"
               : "+D"(di), "+S"(si), "+c"(cx)
               : "r"((uint16_t)(to >> 16))
               : "memory");
}
inline uint16_t OwnSegment() { return CodeSegment(); }
inline uint16_t Near(const void* p) { return (uint16_t)(uintptr_t)p; }
inline uint16_t BiosTicks() { return FarPeekW(0x40, 0x6C); }
// INT 21h 49h on the driver's own block.
inline void FreeOwnMemory() {
  uint16_t ax = 0x4900;
  asm volatile("pushw %%es\n\tmovw %w1, %%es\n\tint $0x21\n\tpopw %%es" : "+a"(ax) : "r"(CodeSegment()) : "cc", "memory");
}
extern "C" void PktEntry();
extern "C" void LineEntry();
inline InterruptVector PktEntryVector() { return InterruptVector{(uint32_t)CodeSegment() << 16 | (uint16_t)(uintptr_t)PktEntry}; }
inline InterruptVector LineEntryVector() { return InterruptVector{(uint32_t)CodeSegment() << 16 | (uint16_t)(uintptr_t)LineEntry}; }
#else
uint8_t FarByte(uint16_t seg, uint16_t off);
void FarCopy(uint32_t to, const uint8_t* from, uint16_t n);
uint16_t OwnSegment();
uint16_t Near(const void* p);
uint16_t BiosTicks();
void FreeOwnMemory();
InterruptVector PktEntryVector();
InterruptVector LineEntryVector();
#endif

inline uint32_t FarPointer(uint16_t seg, uint16_t off) { return (uint32_t)seg << 16 | off; }
